/*
 * Connects controls with stored settings in both directions. In each bind(), follow() first shows
 * the stored value, and only then is the control's change signal connected to
 * AppSettings::setValue(). Later writes come back through SettingsChanges::written, are matched by
 * key and shown with the control's signals blocked.
 */
#include "SettingBinding.h"

#include "settings/AppSettings.h"
#include "settings/SettingsChanges.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {

// Calls `show` with the stored value now and after every write of the row, with the control's
// signals blocked, so that what is shown is never stored again.
template<typename Value, typename Control, typename Show>
void follow(Control *control, const Setting<Value> &setting, SettingsChanges *changes, Show show)
{
    // Control and setting are captured by value because the lambda outlives this call.
    const auto apply = [control, setting, show] {
        const QSignalBlocker quiet(control);
        show(AppSettings::value(setting));
    };
    apply();
    // Without a change source the control shows the stored value once and does not follow later
    // writes.
    if (!changes)
        return;
    // The control is the connection's context, so the connection ends with it.
    QObject::connect(changes, &SettingsChanges::written, control, [setting, apply](const QString &key) {
        if (key == setting.key)
            apply();
    });
}

} // namespace

namespace SettingBinding {

void bind(QCheckBox *box, const Setting<bool> &setting, SettingsChanges *changes)
{
    follow(box, setting, changes, [box](bool on) { box->setChecked(on); });
    QObject::connect(box, &QCheckBox::toggled, box, [setting](bool on) { AppSettings::setValue(setting, on); });
}

void bind(QLineEdit *field, const Setting<QString> &setting, SettingsChanges *changes)
{
    follow(field, setting, changes, [field](const QString &text) {
        // The user's own typing comes back here too: the cursor stays where it is.
        if (field->text() != text)
            field->setText(text);
    });
    QObject::connect(field, &QLineEdit::textChanged, field,
                     [setting](const QString &text) { AppSettings::setValue(setting, text); });
}

template<typename Value>
void bind(QComboBox *picker, const Setting<Value> &setting, SettingsChanges *changes,
          std::function<QString(const Value &)> label)
{
    follow(picker, setting, changes, [picker, label](const Value &value) {
        int index = picker->findData(QVariant::fromValue(value));
        // With the items 1, 2, 3, 5 and 10 and a stored 4, findData() gives -1; "4" is appended as
        // the sixth item and index 5 is selected.
        if (index < 0) {
            picker->addItem(label(value), QVariant::fromValue(value));
            index = picker->count() - 1;
        }
        picker->setCurrentIndex(index);
    });
    QObject::connect(picker, &QComboBox::currentIndexChanged, picker, [picker, setting] {
        AppSettings::setValue(setting, picker->currentData().template value<Value>());
    });
}

// The template's body is visible only here, so a picker for another value type needs its own line.
template void bind(QComboBox *, const Setting<QString> &, SettingsChanges *, std::function<QString(const QString &)>);
template void bind(QComboBox *, const Setting<int> &, SettingsChanges *, std::function<QString(const int &)>);

} // namespace SettingBinding
