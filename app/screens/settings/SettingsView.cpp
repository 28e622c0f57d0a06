/*
 * Builds the Settings page from sections and keeps it in step with the stored settings, the
 * language and the palette. Most controls are tied to their setting by SettingBinding, and side
 * effects are connected after that. Texts are set through retranslated(), which applies them at
 * once and again at each change of language, in the order of registration. Slow work, such as
 * reading the login entry, looking for the cookies file or updating yt-dlp, answers through
 * futures whose continuations update the widgets. Another screen can ask for a place on the page,
 * which is then scrolled to and focused.
 */
#include "SettingsView.h"

#include "ElidedLabel.h"
#include "SettingBinding.h"
#include "JsRuntimeLine.h"
#include "ToolHealthView.h"
#include "services/JsRuntimeState.h"
#include "YtdlpVersionReader.h"
#include "domain/RunInBackground.h"
#include "i18n/Localization.h"
#include "i18n/LocalizationCenter.h"
#include "look/SemanticColors.h"
#include "look/SemanticFonts.h"
#include "screens/shared/ChoiceButtonAccessible.h"
#include "screens/shared/OutputDirWarningView.h"
#include "screens/shared/ScreenLayout.h"
#include "settings/AppSettings.h"
#include "settings/SettingsChanges.h"
#include "shell/ThemeController.h"
#include "startup/AutostartEntry.h"
#include "update/AppUpdater.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QWheelEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSectionSpacing = 14;
constexpr int kRowSpacing = 6;
// A row is a label column and a control column that both grow with the page, in these shares,
// so that labels and controls line up from one section to the next.
constexpr int kLabelShare = 2;
// With shares of 2 and 3, a row 500 pixels wide gives about 200 to the label and 300 to the
// control, as long as their minimum sizes allow it.
constexpr int kControlShare = 3;
// Room on either side of a button's text.
constexpr int kButtonPadding = 14;

// A control is named after its setting: the key without the application's prefix.
template<typename Value>
QString nameOf(const Setting<Value> &setting)
{
    // For a key "a:limit" the colon is at index 1 and the name is "limit". Without a colon
    // indexOf() gives -1, so the name starts at 0 and is the whole key.
    const QString key = setting.key;
    return key.mid(key.indexOf(u':') + 1);
}

} // namespace

SettingsView::SettingsView(QWidget *parent)
    : SettingsView(SettingsServices::shared(), parent)
{
}

// The services are moved in first because the sections read them while they are being built. The
// appUpdater, startAtLogin, navigation and jsRuntime pointers may be null; localization, theme and
// settingsChanges are used without a check.
SettingsView::SettingsView(SettingsServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setObjectName(u"settingsScreen"_s);
    // Has to come before the sections: the output section reads the folder while it is built.
    fillOutputDir();

    // The sections fill the page, as a desktop settings page does; the page itself is the
    // scroll area's widget, so that wrapped hints get the height they need at its width.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(ScreenLayout::pageMargin, ScreenLayout::pageMargin, ScreenLayout::pageMargin,
                               ScreenLayout::pageMargin);
    column->setSpacing(kSectionSpacing);
    column->addWidget(buildGeneralSection());
    column->addWidget(buildOutputSection());
    column->addWidget(buildAppearanceSection());
    column->addWidget(buildDownloadsSection());
    column->addWidget(buildYtdlpSection());
    column->addWidget(buildUpdatesSection());
    column->addWidget(buildNotificationsSection());
    column->addStretch(1);

    auto *scroll = m_scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Not a stop of its own: Tab goes to the controls, and the page scrolls to the one focused.
    scroll->setFocusPolicy(Qt::NoFocus);
    // Without a horizontal scroll bar, whatever is wider than the page is out of reach, so long
    // texts have to wrap or be elided.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ScreenLayout::header());
    layout->addWidget(scroll);

    // The callbacks run in the order they were registered. Some rely on it: a later one may fill
    // in a label that an earlier one has emptied.
    connect(m_services.localization, &LocalizationCenter::localeChanged, this, [this] {
        for (const std::function<void()> &apply : m_retranslations)
            apply();
    });
    // Only now do m_hints and m_warnings hold the labels of all sections.
    refreshColours();

    m_versionReader = new YtdlpVersionReader(this);
    // Connected before the reader starts, so that its answer finds a receiver. Until then the
    // version label shows an ellipsis.
    connect(m_versionReader, &YtdlpVersionReader::versionRead, this, [this](const QString &version) {
        m_ytdlpVersion = version;
        showYtdlpVersion();
        Q_EMIT ytdlpVersionChanged();
    });
    m_versionReader->start(m_services.ytdlpPath);

    // Comes after the sections, since the place is looked up among their controls. The direct call
    // serves a request made before this view existed, the connection serves later ones.
    if (m_services.navigation) {
        connect(m_services.navigation, &AppNavigationState::pendingSettingsPlaceChanged, this,
                &SettingsView::takePendingPlace);
        takePendingPlace();
    }
}

SettingsView::~SettingsView() = default;

// Takes the request out of the navigation state and turns it into scrolling and focus. Nothing
// happens when no place is pending.
void SettingsView::takePendingPlace()
{
    const std::optional<SettingsPlace> place = m_services.navigation->pendingSettingsPlace();
    if (!place)
        return;
    // Cleared so that one request is served once. Should clearing it emit the signal again, the
    // nested call finds no place and returns at the check above.
    m_services.navigation->setPendingSettingsPlace(std::nullopt);
    // Once the page has its geometry, and after the main window has put the focus on the
    // sidebar, as it does whenever the section changes.
    QTimer::singleShot(0, this, [this, control = QPointer<QWidget>(placeControl(*place))] {
        // The control may have been deleted between the request and this turn of the event loop;
        // the QPointer is null then.
        if (!control)
            return;
        m_scroll->ensureWidgetVisible(control);
        control->setFocus(Qt::OtherFocusReason);
    });
}

// Gives the control to focus for a place, or null when there is none. The caller has to check for
// null.
QWidget *SettingsView::placeControl(SettingsPlace place) const
{
    // The button and the progress bar take turns being visible, so the target is the one
    // showYtdlpVersion() shows at the moment.
    QWidget *updateControl = m_checkingYtdlpUpdate ? static_cast<QWidget *>(m_ytdlpUpdateProgress)
                                                   : static_cast<QWidget *>(m_checkYtdlpUpdate);
    switch (place) {
    case SettingsPlace::browserCookies:
        // Found by object name, which picker() sets from the same setting with nameOf().
        return findChild<QComboBox *>(nameOf(Settings::cookiesBrowser));
    case SettingsPlace::ytdlpUpdate:
        return updateControl;
    case SettingsPlace::tools:
        // The tool check's first control (the rows of missing tools offer theirs), else the
        // section's own button.
        for (QWidget *child : m_toolHealth->findChildren<QWidget *>()) {
            // isVisibleTo() asks whether the child would show if the tool view did, so the answer
            // also holds while the page itself is hidden.
            if (child->isVisibleTo(m_toolHealth) && (child->focusPolicy() & Qt::TabFocus))
                return child;
        }
        return updateControl;
    }
    return nullptr;
}

// --- Building blocks -------------------------------------------------------------------

void SettingsView::retranslated(std::function<void()> apply)
{
    // Runs during construction already, so everything the callback touches must exist before it is
    // registered.
    apply();
    // Callbacks are not removed again. The widgets they capture by plain pointer must therefore
    // live as long as this view.
    m_retranslations.push_back(std::move(apply));
}

// Returns the group box and hands its layout back through `rows`, to which the caller then adds.
// The box has no parent until the constructor puts it into the page's column.
QGroupBox *SettingsView::section(const QString &name, Text title, QVBoxLayout *&rows)
{
    auto *box = new QGroupBox;
    box->setObjectName(name);
    retranslated([box, title] {
        box->setTitle(title());
        box->setAccessibleName(box->title());
    });
    rows = new QVBoxLayout(box);
    rows->setSpacing(kRowSpacing);
    return box;
}

QLabel *SettingsView::label(Text text)
{
    auto *made = new QLabel;
    retranslated([made, text] { made->setText(text()); });
    return made;
}

// A label in the small caption font that wraps and takes the secondary colour. A caller that wants
// the warning colour has to move the label from m_hints to m_warnings, as refreshColours() goes by
// these lists.
QLabel *SettingsView::hint(Text text)
{
    QLabel *made = label(std::move(text));
    made->setWordWrap(true);
    // Its full height at the page's width: a wrapped line is never cut, diacritics included.
    made->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    made->setFont(SemanticFonts::caption(font()));
    m_hints.push_back(made);
    return made;
}

void SettingsView::addRow(QVBoxLayout *section, Text text, QWidget *control)
{
    QLabel *title = label(text);
    // As its buddy, the control gets the focus when a mnemonic in the title is pressed.
    title->setBuddy(control);
    // The title is a widget of its own, so the control needs the same text as its accessible name,
    // renewed with the language.
    retranslated([control, text] { control->setAccessibleName(text()); });
    auto *row = new QHBoxLayout;
    row->addWidget(title, kLabelShare);
    // A field fills its column; a picker keeps its own width at the column's start.
    const bool fills = control->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
    row->addWidget(control, kControlShare, fills ? Qt::Alignment() : Qt::AlignLeft);
    section->addLayout(row);
}

// Makes a row with the same shares as addRow(), but returns an empty layout for the control side,
// for rows with several controls.
QHBoxLayout *SettingsView::controlColumn(QVBoxLayout *section, QWidget *title)
{
    auto *row = new QHBoxLayout;
    row->addWidget(title, kLabelShare);
    auto *controls = new QHBoxLayout;
    row->addLayout(controls, kControlShare);
    section->addLayout(row);
    return controls;
}

// A check box without a stored setting behind it: the caller sets its state and connects it.
QCheckBox *SettingsView::toggle(const QString &name, Text text)
{
    auto *box = new QCheckBox;
    box->setObjectName(name);
    retranslated([box, text] {
        box->setText(text());
        box->setAccessibleName(box->text());
    });
    return box;
}

QCheckBox *SettingsView::toggle(const Setting<bool> &setting, Text text)
{
    QCheckBox *box = toggle(nameOf(setting), std::move(text));
    // Bound before the box is returned, so whatever a caller connects to toggled() runs after the
    // new value has been stored.
    SettingBinding::bind(box, setting, m_services.settingsChanges);
    return box;
}

namespace {

// A wheel turned to scroll the page must not change the setting that passes under the
// pointer: a picker takes the wheel only once it has the focus, and hands it to the page
// otherwise.
class Picker final : public QComboBox
{
public:
    // StrongFocus leaves out focus by wheel. With WheelFocus, turning the wheel over the picker
    // would itself give it the focus and defeat the check in wheelEvent().
    Picker() { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        if (hasFocus())
            QComboBox::wheelEvent(event);
        else
            event->ignore();
    }
};

} // namespace

// Fills a combo box with the choices and then binds it. `choices` pairs a stored value with its
// text; `label` names a stored value that is not among them.
template<typename Value>
QComboBox *SettingsView::picker(const Setting<Value> &setting, const std::vector<std::pair<Value, Text>> &choices,
                                std::function<QString(const Value &)> label)
{
    auto *made = new Picker;
    made->setObjectName(nameOf(setting));
    made->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const auto &[value, text] : choices) {
        // Added without text, which retranslated() sets right below. The value sits in the item
        // data, so the text can change with the language without touching what is stored.
        made->addItem(QString(), QVariant::fromValue(value));
        // The index stays valid for later translations because items are only ever appended.
        const int index = made->count() - 1;
        retranslated([made, index, text] { made->setItemText(index, text()); });
    }
    // Bound after the choices are in: otherwise the stored value would not be found and would be
    // added as an extra item. Adding the first item also selects it, which stores nothing as long
    // as the picker is unbound.
    SettingBinding::bind(made, setting, m_services.settingsChanges, std::move(label));
    return made;
}

QPushButton *SettingsView::button(const QString &name, Text text)
{
    auto *made = new QPushButton;
    made->setObjectName(name);
    // Keeps Enter from pressing the button merely because it has the focus in a dialog.
    made->setAutoDefault(false);
    retranslated([made, text] {
        made->setText(text());
        made->setAccessibleName(made->text());
        padButton(made);
    });
    return made;
}

// A text 60 pixels wide gives a minimum width of 60 + 2 * 14 = 88. It has to be computed again
// whenever the text changes, which is why button() calls it from its translation callback.
void SettingsView::padButton(QPushButton *button)
{
    // Fusion leaves a button's text touching its edges.
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 2 * kButtonPadding);
}

// The label colours are set one by one and do not follow a new palette by themselves.
void SettingsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshColours();
}

void SettingsView::refreshColours()
{
    const QColor secondary = SemanticColors::secondary(palette());
    const QColor warning = SemanticColors::warning(palette());
    for (QLabel *each : m_hints)
        SemanticColors::setTextColour(each, secondary);
    for (QLabel *each : m_warnings)
        SemanticColors::setTextColour(each, warning);
}

// --- General ---------------------------------------------------------------------------

QWidget *SettingsView::buildGeneralSection()
{
    QVBoxLayout *rows = nullptr;
    QGroupBox *box = section(u"section.general"_s, [] { return t(u"settings.section.general"); }, rows);
    // Without the login entry the section is hidden and m_startAtLogin stays null. The slots that
    // use it are only reached through the switch made below.
    if (!m_services.startAtLogin) {
        box->setVisible(false);
        return box;
    }
    m_startAtLogin = toggle(u"startAtLogin"_s, [] { return t(u"settings.startAtLogin"); });
    connect(m_startAtLogin, &QCheckBox::toggled, this, &SettingsView::startAtLoginToggled);
    // The entry is read off the GUI thread; until it has been, the switch cannot be used.
    m_startAtLogin->setEnabled(false);
    rows->addWidget(m_startAtLogin);
    rows->addWidget(hint([] { return t(u"settings.startAtLoginHint"); }));
    // The callback builds the text again from the kept reason, so a failure on show is translated
    // too when the language changes.
    m_startAtLoginError = hint([this] {
        return m_startAtLoginProblem ? t(u"settings.startAtLoginFailed", {{u"reason", *m_startAtLoginProblem}})
                                     : QString();
    });
    m_startAtLoginError->setObjectName(u"startAtLoginError"_s);
    m_startAtLoginError->setVisible(false);
    // hint() has listed the label among the secondary texts. It is moved so that refreshColours()
    // paints it as a warning.
    std::erase(m_hints, m_startAtLoginError);
    m_warnings.push_back(m_startAtLoginError);
    rows->addWidget(m_startAtLoginError);

    m_services.startAtLogin->isEnabled().then(this, [this](bool on) {
        // The switch is already connected to startAtLoginToggled(). Without the blocker, showing
        // the entry's state would write that state back.
        const QSignalBlocker quiet(m_startAtLogin);
        m_startAtLogin->setChecked(on);
        m_startAtLogin->setEnabled(true);
    });
    return box;
}

// Asks for the entry to be changed and keeps the switch disabled until the answer is in, so that
// two changes cannot overlap. Both outcomes end in showStartAtLoginProblem(), which enables it
// again.
void SettingsView::startAtLoginToggled(bool on)
{
    m_startAtLogin->setEnabled(false);
    m_services.startAtLogin->setEnabled(on)
        .then(this, [this] { showStartAtLoginProblem(std::nullopt); })
        .onFailed(this, [this, on](const std::exception &error) {
            // The switch shows what the entry is: the change did not happen.
            const QSignalBlocker quiet(m_startAtLogin);
            // toggled() is emitted only on a change, so the state before it was the opposite of
            // `on`. With signals blocked, turning it back does not start another change.
            m_startAtLogin->setChecked(!on);
            showStartAtLoginProblem(QString::fromLocal8Bit(error.what()));
        });
}

// Ends a change of the entry: nullopt clears and hides the error, a reason shows it. The reason is
// kept in m_startAtLoginProblem for a later change of language.
void SettingsView::showStartAtLoginProblem(const std::optional<QString> &problem)
{
    m_startAtLoginProblem = problem;
    m_startAtLogin->setEnabled(true);
    m_startAtLoginError->setText(
        problem ? t(u"settings.startAtLoginFailed", {{u"reason", *problem}}) : QString());
    m_startAtLoginError->setVisible(problem.has_value());
}

// --- Output ----------------------------------------------------------------------------

void SettingsView::fillOutputDir()
{
    // A folder already stored is left alone; only an empty one is filled in.
    if (AppSettings::outputDir().isEmpty())
        AppSettings::ensureOutputDir();
}

QWidget *SettingsView::buildOutputSection()
{
    QVBoxLayout *rows = nullptr;
    QGroupBox *box = section(u"section.output"_s, [] { return t(u"settings.section.output"); }, rows);

    // The folder's path, shortened in its middle so that both the start and the folder's own
    // name show; the whole path is its tooltip and what assistive technology reads.
    m_outputDir = new ElidedLabel;
    m_outputDir->setObjectName(u"outputDir"_s);
    m_outputDir->setFullText(AppSettings::outputDir());
    m_outputDir->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton *browse = button(u"browse"_s, [] { return t(u"settings.browse"); });
    connect(browse, &QPushButton::clicked, this, &SettingsView::browseOutputDir);
    QLabel *title = label([] { return t(u"settings.outputDir"); });
    title->setBuddy(browse);
    retranslated([this] { m_outputDir->setAccessibleDescription(t(u"settings.outputDir")); });
    QHBoxLayout *controls = controlColumn(rows, title);
    controls->addWidget(m_outputDir, 1);
    controls->addWidget(browse);
    // The folder is stored without a bound control, so its label is refreshed here. That is why
    // browseOutputDir() only stores the choice and does not touch the label.
    connect(m_services.settingsChanges, &SettingsChanges::written, this, [this](const QString &key) {
        if (key == Settings::outputDir.key)
            m_outputDir->setFullText(AppSettings::outputDir());
    });

    m_outputDirWarning = new OutputDirWarningView;
    rows->addWidget(m_outputDirWarning);

    // Container names, the same in every language.
    QComboBox *format = picker<QString>(Settings::outputFormat,
                                        {{u"mp4"_s, [] { return u"MP4"_s; }}, {u"mkv"_s, [] { return u"MKV"_s; }}},
                                        [](const QString &value) { return value; });
    addRow(rows, [] { return t(u"settings.outputFormat"); }, format);
    return box;
}

// Starts from the present folder. The answer arrives later, and an empty optional leaves the
// setting as it is.
void SettingsView::browseOutputDir()
{
    OutputDirWarningView::pickOutputDir(AppSettings::outputDir(), this).then(this, [](const std::optional<QString> &folder) {
        if (folder)
            AppSettings::setOutputDir(*folder);
    });
}

// --- Appearance ------------------------------------------------------------------------

QWidget *SettingsView::buildAppearanceSection()
{
    QVBoxLayout *rows = nullptr;
    QGroupBox *box = section(u"section.appearance"_s, [] { return t(u"settings.section.appearance"); }, rows);

    // The theme's label is not shown: its segments say what they are.
    QHBoxLayout *themeRow = controlColumn(rows, new QWidget);
    // The segments touch each other and read as one control. An empty widget takes the label's
    // share of this row, so they line up with the controls of other rows.
    themeRow->setSpacing(0);
    auto *theme = new QButtonGroup(this);
    const struct
    {
        QString value;
        Text text;
    } themes[] = {
        {u"light"_s, [] { return t(u"settings.theme.light"); }},
        {u"dark"_s, [] { return t(u"settings.theme.dark"); }},
        {u"system"_s, [] { return t(u"settings.theme.system"); }},
    };
    // The comparison below is made on schemes and not on strings, so the stored value goes through
    // the same mapping as the segments' own values.
    const ThemeController::Scheme stored = ThemeController::schemeFor(AppSettings::theme());
    for (const auto &[value, text] : themes) {
        QPushButton *segment = button(u"theme."_s + value, text);
        segment->setCheckable(true);
        ChoiceButtonAccessible::present(segment, QAccessible::RadioButton);
        // Set before toggled() is connected, so that building the page does not set the theme.
        segment->setChecked(ThemeController::schemeFor(value) == stored);
        retranslated([segment] { segment->setAccessibleDescription(t(u"settings.theme")); });
        theme->addButton(segment);
        themeRow->addWidget(segment);
        // The group is exclusive: going from light to dark emits toggled(false) on one segment and
        // toggled(true) on the other. Only the latter sets the theme.
        connect(segment, &QPushButton::toggled, this, [this, value](bool on) {
            if (on)
                m_services.theme->setTheme(value);
        });
    }
    themeRow->addStretch(1);

    QLabel *title = label([] { return t(u"settings.language"); });
    QHBoxLayout *languageRow = controlColumn(rows, title);
    languageRow->setSpacing(0);
    auto *language = new QButtonGroup(this);
    const struct
    {
        QString letters;
        AppLocale locale;
        Text name; // the language's own name, read out instead of its two letters
    } languages[] = {
        {u"VI"_s, AppLocale::vi, [] { return t(u"settings.language.vi"); }},
        {u"EN"_s, AppLocale::en, [] { return t(u"settings.language.en"); }},
    };
    for (const auto &[letters, locale, name] : languages) {
        // Not made by button(), which would use the visible text as the accessible name. The two
        // letters are the same in every language, so only the name and description are translated.
        auto *segment = new QPushButton(letters);
        segment->setObjectName(u"locale."_s + appLocaleRawValue(locale));
        segment->setCheckable(true);
        ChoiceButtonAccessible::present(segment, QAccessible::RadioButton);
        segment->setAutoDefault(false);
        segment->setChecked(m_services.localization->locale() == locale);
        retranslated([segment, name] {
            segment->setAccessibleDescription(t(u"settings.language"));
            segment->setAccessibleName(name());
        });
        padButton(segment);
        language->addButton(segment);
        languageRow->addWidget(segment);
        connect(segment, &QPushButton::toggled, this, [this, locale](bool on) {
            if (on)
                m_services.localization->setLocale(locale);
        });
        // Follows a change of language made elsewhere. The checked button of an exclusive group
        // cannot be unchecked directly, so the old segment gives way only when the new one is
        // checked, in whatever order these calls run.
        connect(m_services.localization, &LocalizationCenter::localeChanged, segment,
                [segment, locale](AppLocale current) { segment->setChecked(current == locale); });
    }
    languageRow->addStretch(1);
    return box;
}

// --- Downloads -------------------------------------------------------------------------

QWidget *SettingsView::buildDownloadsSection()
{
    QVBoxLayout *rows = nullptr;
    QGroupBox *box = section(u"section.downloads"_s, [] { return t(u"settings.section.downloads"); }, rows);

    const auto count = [](const int &count) { return QString::number(count); };
    std::vector<std::pair<int, Text>> counts;
    // The callback takes its own copies of `count` and `each`, as it runs again long after this
    // loop has ended.
    for (const int each : {1, 2, 3, 5, 10})
        counts.emplace_back(each, [count, each] { return count(each); });
    QComboBox *limit = picker<int>(Settings::maxConcurrentDownloads, counts, count);
    // Starts from the stored limit, so that pushDownloadLimit() passes on only a limit that
    // differs from it.
    m_downloadLimit = AppSettings::maxConcurrentDownloads();
    // Connected after picker() has bound the box: the new limit is stored before it is handed to
    // the running downloads.
    connect(limit, &QComboBox::currentIndexChanged, this, [this, limit] { pushDownloadLimit(limit->currentData().toInt()); });
    addRow(rows, [] { return t(u"settings.maxConcurrent"); }, limit);
    rows->addWidget(hint([] { return t(u"settings.maxConcurrentHint"); }));

    rows->addWidget(toggle(Settings::clipboardSuggestions, [] { return t(u"settings.clipboardSuggestions"); }));
    rows->addWidget(hint([] { return t(u"settings.clipboardSuggestionsHint"); }));

    const auto speed = [](const int &megabytes) { return QString::number(megabytes) + u" MB/s"_s; };
    // The value 0 stands for no limit and has its own translated text. The other speeds show the
    // number with its unit, so 5 reads "5 MB/s".
    std::vector<std::pair<int, Text>> speeds {{0, [] { return t(u"settings.rateLimit.unlimited"); }}};
    for (const int each : {1, 2, 5, 10})
        speeds.emplace_back(each, [speed, each] { return speed(each); });
    QComboBox *rate = picker<int>(Settings::rateLimitMBs, speeds, speed);
    addRow(rows, [] { return t(u"settings.rateLimit"); }, rate);

    rows->addWidget(toggle(Settings::embedMetadata, [] { return t(u"settings.embedMetadata"); }));
    rows->addWidget(hint([] { return t(u"settings.embedMetadataHint"); }));

    auto *subtitles = new QLineEdit;
    subtitles->setObjectName(nameOf(Settings::subtitleLanguages));
    // Each edit of the text is stored as it is typed; there is no separate step to confirm it.
    SettingBinding::bind(subtitles, Settings::subtitleLanguages, m_services.settingsChanges);
    addRow(rows, [] { return t(u"settings.subtitleLanguages"); }, subtitles);
    rows->addWidget(hint([] { return t(u"settings.subtitleLanguagesHint"); }));

    QCheckBox *aria2c = toggle(Settings::useAria2c, [] { return t(u"settings.useAria2c"); });
    connect(aria2c, &QCheckBox::toggled, this, [this](bool on) {
        // The tool view is made later, by buildYtdlpSection(), which hands it the stored value.
        // From then on this passes on the user's changes.
        if (m_toolHealth)
            m_toolHealth->setAria2cShown(on);
    });
    rows->addWidget(aria2c);
    rows->addWidget(hint([] { return t(u"settings.useAria2cHint"); }));

    buildCookiesRows(rows);
    return box;
}

void SettingsView::buildCookiesRows(QVBoxLayout *rows)
{
    std::vector<std::pair<QString, Text>> browsers {
        {u"none"_s, [] { return t(u"settings.cookiesBrowser.none"); }},
        {u"safari"_s, [] { return t(u"settings.cookiesBrowser.safari"); }},
        {u"chrome"_s, [] { return t(u"settings.cookiesBrowser.chrome"); }},
        {u"firefox"_s, [] { return t(u"settings.cookiesBrowser.firefox"); }},
        {u"edge"_s, [] { return t(u"settings.cookiesBrowser.edge"); }},
        {u"brave"_s, [] { return t(u"settings.cookiesBrowser.brave"); }},
    };
    // Removes the second entry by position, so "safari" has to stay second in the list above.
    // Should the store hold "safari" all the same, the picker adds it under that plain name.
    if (!Settings::safariCookiesReadable)
        browsers.erase(browsers.begin() + 1);
    QComboBox *browser = picker<QString>(Settings::cookiesBrowser, browsers, [](const QString &value) { return value; });
    addRow(rows, [] { return t(u"settings.cookiesBrowser"); }, browser);
    rows->addWidget(hint([] { return t(u"settings.cookiesBrowserHint"); }));

    m_cookiesFileName = new ElidedLabel;
    m_cookiesFileName->setObjectName(u"cookiesFileName"_s);
    // hint() makes plain labels, so this elided one is listed by hand to get the secondary colour.
    m_hints.push_back(m_cookiesFileName);
    QPushButton *choose = button(u"cookiesFile.choose"_s, [] { return t(u"settings.cookiesFile.choose"); });
    m_cookiesClear = button(u"cookiesFile.clear"_s, [] { return t(u"settings.cookiesFile.clear"); });
    connect(choose, &QPushButton::clicked, this, &SettingsView::chooseCookiesFile);
    connect(m_cookiesClear, &QPushButton::clicked, this, [this] {
        AppSettings::setCookiesFile(QString());
        showCookiesFile();
    });
    QHBoxLayout *controls = controlColumn(rows, label([] { return t(u"settings.cookiesFile"); }));
    controls->addWidget(m_cookiesFileName, 1);
    controls->addWidget(choose);
    controls->addWidget(m_cookiesClear);

    m_cookiesFileHint = hint([] { return t(u"settings.cookiesFileHint"); });
    m_cookiesFileHint->setObjectName(u"cookiesFileHint"_s);
    m_cookiesFileMissing = hint([] { return t(u"settings.cookiesFileMissing"); });
    m_cookiesFileMissing->setObjectName(u"cookiesFileMissing"_s);
    // Moved from the hints to the warnings, like the login error, to get the warning colour.
    std::erase(m_hints, m_cookiesFileMissing);
    m_warnings.push_back(m_cookiesFileMissing);
    rows->addWidget(m_cookiesFileHint);
    rows->addWidget(m_cookiesFileMissing);
    // Registered last because showCookiesFile() uses the name, the clear button and both hints,
    // and it runs at once.
    retranslated([this] { showCookiesFile(); });
}

// Shows the stored file's name, or the "none" text for an empty path, where the clear button is
// hidden as well. The hint and the "missing" warning take turns, depending on whether the file
// exists.
void SettingsView::showCookiesFile()
{
    const QString path = AppSettings::cookiesFilePath();
    m_cookiesFileName->setFullText(path.isEmpty() ? t(u"settings.cookiesFile.none") : QFileInfo(path).fileName());
    m_cookiesClear->setVisible(!path.isEmpty());
    // The file counts as present until the check has answered, so no warning flashes up in
    // between.
    m_cookiesFileHint->setVisible(true);
    m_cookiesFileMissing->setVisible(false);
    if (path.isEmpty())
        return;
    // The file may sit on a slow or vanished volume: looked at off the GUI thread.
    const quint64 check = ++m_cookiesCheck;
    // The path is copied into the background task, which touches no widget. The continuation has
    // this view as its context and may therefore update the labels.
    runInBackground<bool>([path] { return QFileInfo::exists(path); }).then(this, [this, check](bool exists) {
        // When a check numbered 6 has been started after number 5, the late answer of 5 no longer
        // matches and is dropped.
        if (check != m_cookiesCheck)
            return;
        m_cookiesFileHint->setVisible(exists);
        m_cookiesFileMissing->setVisible(!exists);
    });
}

// Opens the dialog without waiting for it. It blocks only its parent window and deletes itself on
// closing, so the choice arrives through fileSelected() and a cancelled dialog changes nothing.
void SettingsView::chooseCookiesFile()
{
    auto *dialog = new QFileDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setOption(QFileDialog::DontUseNativeDialog); // Qt's own, in the interface language
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Starts in the folder of the file chosen before, if there is one.
    if (const QString current = AppSettings::cookiesFilePath(); !current.isEmpty())
        dialog->setDirectory(QFileInfo(current).absolutePath());
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &file) {
        if (file.isEmpty())
            return;
        AppSettings::setCookiesFile(file);
        showCookiesFile();
    });
    dialog->open();
}

// Hands the limit to the running downloads only when it differs from the last one handed over.
// With 3 known, choosing 5 passes on 5, and a repeated 5 does nothing.
void SettingsView::pushDownloadLimit(int limit)
{
    if (limit == m_downloadLimit)
        return;
    m_downloadLimit = limit;
    m_services.setMaxConcurrentDownloads(limit);
}

// --- yt-dlp ----------------------------------------------------------------------------

QWidget *SettingsView::buildYtdlpSection()
{
    QVBoxLayout *rows = nullptr;
    QGroupBox *box = section(u"section.ytdlp"_s, [] { return t(u"settings.section.ytdlp"); }, rows);

    m_ytdlpVersionLabel = new QLabel;
    m_ytdlpVersionLabel->setObjectName(u"ytdlpVersion"_s);
    m_ytdlpVersionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_checkYtdlpUpdate = button(u"checkYtdlpUpdate"_s, [] { return t(u"settings.checkYtdlpUpdate"); });
    connect(m_checkYtdlpUpdate, &QPushButton::clicked, this, &SettingsView::checkYtdlpUpdate);
    m_ytdlpUpdateProgress = new QProgressBar;
    m_ytdlpUpdateProgress->setObjectName(u"ytdlpUpdateProgress"_s);
    // Equal limits turn the bar into a busy indicator, as the update reports no progress.
    m_ytdlpUpdateProgress->setRange(0, 0);
    m_ytdlpUpdateProgress->setTextVisible(false);
    m_ytdlpUpdateProgress->setMaximumWidth(80);
    retranslated([this] { m_ytdlpUpdateProgress->setAccessibleName(t(u"settings.checkYtdlpUpdate")); });
    QHBoxLayout *controls = controlColumn(rows, m_ytdlpVersionLabel);
    controls->addWidget(m_ytdlpUpdateProgress);
    controls->addWidget(m_checkYtdlpUpdate);
    controls->addStretch(1);

    // The hint's own callback sets an empty text; showYtdlpVersion() supplies the message.
    m_ytdlpUpdateMessageLabel = hint([] { return QString(); });
    m_ytdlpUpdateMessageLabel->setObjectName(u"ytdlpUpdateMessage"_s);
    rows->addWidget(m_ytdlpUpdateMessageLabel);
    // Must be registered after the hint above. At a change of language the hint empties the
    // message first, and this call then puts it back.
    retranslated([this] { showYtdlpVersion(); });

    // Gets the paths and the aria2c setting as they are now; later changes of the switch come
    // through setAria2cShown().
    m_toolHealth = new ToolHealthView({m_services.ytdlpPath, m_services.ownYtdlpPath, m_services.ffmpegPath},
                                      AppSettings::useAria2c());
    m_toolHealth->setObjectName(u"toolHealth"_s);
    rows->addWidget(m_toolHealth);
    if (m_services.jsRuntime) {
        m_jsRuntimeLine = new JsRuntimeLine(m_services.jsRuntime, m_services.installDeno);
        rows->addWidget(m_jsRuntimeLine);
    }
    return box;
}

// Brings the whole row in line with m_ytdlpVersion, m_checkingYtdlpUpdate and
// m_ytdlpUpdateMessage. Whoever changes one of them calls this afterwards.
void SettingsView::showYtdlpVersion()
{
    m_ytdlpVersionLabel->setText(t(u"settings.ytdlpVersion", {{u"version", m_ytdlpVersion.value_or(u"\u2026"_s)}}));
    m_ytdlpVersionLabel->setAccessibleName(m_ytdlpVersionLabel->text());
    m_checkYtdlpUpdate->setVisible(!m_checkingYtdlpUpdate);
    m_ytdlpUpdateProgress->setVisible(m_checkingYtdlpUpdate);
    m_ytdlpUpdateMessageLabel->setText(m_ytdlpUpdateMessage.value_or(QString()));
    m_ytdlpUpdateMessageLabel->setVisible(m_ytdlpUpdateMessage.has_value());
}

// Starts one update at a time and returns at once. Success, with or without a new version, and
// failure all end in finishYtdlpUpdate(), which allows the next check.
void SettingsView::checkYtdlpUpdate()
{
    if (m_checkingYtdlpUpdate)
        return;
    m_checkingYtdlpUpdate = true;
    showYtdlpVersion();
    m_services.updateYtdlp()
        .then(this,
              [this](const std::optional<QString> &installed) {
                  // An empty optional is not a failure: it means yt-dlp was already current.
                  finishYtdlpUpdate(installed ? t(u"settings.ytdlpUpdateDownloaded", {{u"version", *installed}})
                                              : t(u"settings.ytdlpUpToDate"),
                                    installed);
              })
        .onFailed(this, [this] { finishYtdlpUpdate(t(u"settings.ytdlpUpdateError"), std::nullopt); });
}

// `installed` holds the new version, or nothing when yt-dlp was current or the update failed. The
// version known so far is kept in those cases.
void SettingsView::finishYtdlpUpdate(const QString &message, const std::optional<QString> &installed)
{
    if (installed)
        m_ytdlpVersion = installed;
    m_ytdlpUpdateMessage = message;
    m_checkingYtdlpUpdate = false;
    // The state is complete and on show before the signals below, so their receivers see the
    // finished check.
    showYtdlpVersion();
    if (installed) {
        // The executable has changed, so its health is looked at again. Without an installation
        // there is nothing new to check.
        m_toolHealth->recheck(ToolStatus::Tool::ytdlp);
        // A newer yt-dlp may be the first to need the runtime.
        if (m_services.jsRuntime)
            m_services.jsRuntime->refresh();
        Q_EMIT ytdlpVersionChanged();
    }
    // Emitted for every outcome, unlike ytdlpVersionChanged(), which needs an installed version.
    Q_EMIT ytdlpUpdateCheckFinished();
}

// --- Updates and notifications ---------------------------------------------------------

QWidget *SettingsView::buildUpdatesSection()
{
    QVBoxLayout *rows = nullptr;
    QGroupBox *box = section(u"section.updates"_s, [] { return t(u"settings.section.updates"); }, rows);
    AppUpdater *updater = m_services.appUpdater;
    // With no updater, or one that is not available, the section is built empty and hidden, and
    // the layout leaves no gap for it.
    if (!updater || !updater->isAvailable()) {
        box->setVisible(false);
        return box;
    }
    QCheckBox *automatic = toggle(u"automaticUpdateChecks"_s, [] { return t(u"settings.autoUpdateChecks"); });
    // The updater itself holds this state, so no setting is bound. It is shown before the
    // connection is made and is therefore not written back to the updater.
    automatic->setChecked(updater->automaticallyChecksForUpdates());
    connect(automatic, &QCheckBox::toggled, updater, &AppUpdater::setAutomaticallyChecksForUpdates);
    rows->addWidget(automatic);
    rows->addWidget(hint([] { return t(u"settings.autoUpdateChecksHint"); }));
    QPushButton *checkNow = button(u"checkAppUpdateNow"_s, [] { return t(u"settings.checkAppUpdateNow"); });
    connect(checkNow, &QPushButton::clicked, updater, &AppUpdater::checkForUpdates);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(checkNow);
    rows->addLayout(row);
    return box;
}

QWidget *SettingsView::buildNotificationsSection()
{
    QVBoxLayout *rows = nullptr;
    QGroupBox *box = section(u"section.notifications"_s, [] { return t(u"settings.notifications"); }, rows);
    QCheckBox *enabled = toggle(Settings::notificationsEnabled, [] { return t(u"settings.notifications"); });
    // Connected after the binding, so the setting is already stored when the permission is asked
    // for.
    connect(enabled, &QCheckBox::toggled, this, &SettingsView::notificationsToggled);
    rows->addWidget(enabled);
    rows->addWidget(hint([] { return t(u"settings.notificationsHint"); }));
    QPushButton *open = button(u"openNotificationSettings"_s, [] { return t(u"settings.openSettings"); });
    connect(open, &QPushButton::clicked, this, [this] { m_services.openNotificationSettings(); });
    auto *row = new QHBoxLayout;
    row->addWidget(open);
    row->addStretch(1);
    rows->addLayout(row);
    return box;
}

// Acts only when notifications are switched on: it asks for the permission and, once that is
// answered, sends a test notification with the section's hint as its text.
void SettingsView::notificationsToggled(bool on)
{
    if (!on)
        return;
    // A refusal changes nothing here: the test notification is asked for all the same.
    m_services.requestNotificationPermission().then(this, [this](bool) {
        m_services.notify(t(u"app.name"), t(u"settings.notificationsHint"));
    });
}
