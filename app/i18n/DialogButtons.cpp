/*
 * Adds translated buttons to a message box and ties them to the Return and Escape keys.
 */
#include "DialogButtons.h"

#include "i18n/Localization.h"

#include <QMessageBox>
#include <QPushButton>

namespace DialogButtons {

QPushButton *addOk(QMessageBox &box)
{
    QPushButton *button = box.addButton(t(u"dialog.ok"), QMessageBox::AcceptRole);
    box.setDefaultButton(button);
    return button;
}

QPushButton *addCancel(QMessageBox &box)
{
    QPushButton *button = box.addButton(t(u"dialog.cancel"), QMessageBox::RejectRole);
    // Set explicitly, so Escape finds this button whatever others the box holds.
    box.setEscapeButton(button);
    return button;
}

} // namespace DialogButtons
