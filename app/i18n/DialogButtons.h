#pragma once

class QMessageBox;
class QPushButton;

// A message box's everyday buttons, labelled from the application's own tables. Qt's standard
// buttons take their labels from Qt's translations, which have no Vietnamese, so a Vietnamese
// dialog would offer "Cancel".
namespace DialogButtons {

// The button that acknowledges a notice; Return and Escape both press it when it is the only one.
QPushButton *addOk(QMessageBox &box);
// The button that turns a question down; Escape presses it.
QPushButton *addCancel(QMessageBox &box);

} // namespace DialogButtons
