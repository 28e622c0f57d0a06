#pragma once

#include "settings/Setting.h"

#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class SettingsChanges;

// Ties a control to one row of the settings table: the control shows what is stored, every
// change the user makes is stored at once, and a write made elsewhere in the application
// (Home's folder warning, the command line handed over by a second launch) shows at once
// without being written back. A side effect of a change belongs on the control's own signal,
// connected after the binding: it then runs after the value is stored, and only for the
// user's changes.
namespace SettingBinding {

void bind(QCheckBox *box, const Setting<bool> &setting, SettingsChanges *changes);
void bind(QLineEdit *field, const Setting<QString> &setting, SettingsChanges *changes);

// The picker's items carry their stored value as item data. A stored value the picker does
// not offer is added as it is, labelled by `label`, so that the screen shows what is stored
// instead of pretending otherwise.
template<typename Value>
void bind(QComboBox *picker, const Setting<Value> &setting, SettingsChanges *changes,
          std::function<QString(const Value &)> label);

} // namespace SettingBinding
