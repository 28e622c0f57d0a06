/*
 * Turns on a line edit's built-in clear button and keeps its text and tooltip in the current
 * language.
 */
#include "ClearButton.h"

#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"

#include <QAction>
#include <QLineEdit>

void addClearButton(QLineEdit *field)
{
    field->setClearButtonEnabled(true);
    // Qt's name for the action behind the button.
    auto *clear = field->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"));
    if (!clear)
        return;
    const auto name = [clear] {
        clear->setText(t(u"field.clear"));
        clear->setToolTip(clear->text());
    };
    name();
    // The action is the connection's context, so the connection ends with the action.
    QObject::connect(&LocalizationCenter::shared(), &LocalizationCenter::localeChanged, clear, name);
}
