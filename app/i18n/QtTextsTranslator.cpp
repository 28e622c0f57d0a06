/*
 * Answers Qt's requests for its own texts from the application's tables. translate() looks up the
 * pair of context and source text in a fixed list, and the key found there goes through t(), which
 * reads the current language at that moment. No translated text is kept here, so nothing has to be
 * reloaded when the language changes.
 */
#include "QtTextsTranslator.h"

#include "Localization.h"

#include <cstring>

namespace {

// One of Qt's texts and the key that replaces it. The context is needed to tell equal texts apart:
// "Open" is qt.open for QPlatformTheme but qt.fileDialog.openTitle for QFileDialog.
struct QtText
{
    const char *context;
    // Compared byte for byte, including the "&" of a shortcut: "&Open" and "Open" are separate
    // entries.
    const char *source;
    // Should exist in the string tables: for an unknown key t() returns the key itself, which Qt
    // would then display.
    QStringView key;
};

// Qt's source texts are its own keys; a text missing here stays as Qt wrote it.
constexpr QtText qtTexts[] = {
    {"QPlatformTheme", "OK", u"qt.ok"},
    {"QPlatformTheme", "Cancel", u"qt.cancel"},
    {"QPlatformTheme", "Open", u"qt.open"},
    {"QPlatformTheme", "&Yes", u"qt.yes"},
    {"QPlatformTheme", "&No", u"qt.no"},
    {"QFileDialog", "Find Directory", u"qt.fileDialog.findFolder"},
    {"QFileDialog", "Open", u"qt.fileDialog.openTitle"},
    {"QFileDialog", "&Choose", u"qt.fileDialog.choose"},
    {"QFileDialog", "&Open", u"qt.fileDialog.open"},
    {"QFileDialog", "Look in:", u"qt.fileDialog.lookIn"},
    {"QFileDialog", "Directory:", u"qt.fileDialog.folder"},
    {"QFileDialog", "File &name:", u"qt.fileDialog.fileName"},
    {"QFileDialog", "Files of type:", u"qt.fileDialog.fileType"},
    {"QFileDialog", "Directories", u"qt.fileDialog.folders"},
    {"QFileDialog", "All Files (*)", u"qt.fileDialog.allFiles"},
    {"QFileDialog", "Back", u"qt.fileDialog.back"},
    {"QFileDialog", "Go back", u"qt.fileDialog.goBack"},
    {"QFileDialog", "Forward", u"qt.fileDialog.forward"},
    {"QFileDialog", "Go forward", u"qt.fileDialog.goForward"},
    {"QFileDialog", "Parent Directory", u"qt.fileDialog.parent"},
    {"QFileDialog", "Go to the parent directory", u"qt.fileDialog.goToParent"},
    {"QFileDialog", "Create New Folder", u"qt.fileDialog.newFolderButton"},
    {"QFileDialog", "Create a New Folder", u"qt.fileDialog.newFolderDescription"},
    {"QFileDialog", "&New Folder", u"qt.fileDialog.newFolderMenu"},
    {"QFileDialog", "New Folder", u"qt.fileDialog.newFolderName"},
    {"QFileDialog", "List View", u"qt.fileDialog.listView"},
    {"QFileDialog", "Change to list view mode", u"qt.fileDialog.listViewDescription"},
    {"QFileDialog", "Detail View", u"qt.fileDialog.detailView"},
    {"QFileDialog", "Change to detail view mode", u"qt.fileDialog.detailViewDescription"},
    {"QFileDialog", "Sidebar", u"qt.fileDialog.sidebar"},
    {"QFileDialog", "List of places and bookmarks", u"qt.fileDialog.sidebarDescription"},
    {"QFileDialog", "Files", u"qt.fileDialog.files"},
    {"QFileDialog", "&Rename", u"qt.fileDialog.rename"},
    {"QFileDialog", "&Delete", u"qt.fileDialog.delete"},
    {"QFileDialog", "Show &hidden files", u"qt.fileDialog.showHidden"},
    {"QFileDialog", "Remove", u"qt.fileDialog.remove"},
    {"QFileDialog", "Are you sure you want to delete '%1'?", u"qt.fileDialog.deleteConfirm"},
    {"QFileDialog", "Could not delete directory.", u"qt.fileDialog.deleteFailed"},
    {"QFileSystemModel", "Name", u"qt.files.name"},
    {"QFileSystemModel", "Size", u"qt.files.size"},
    {"QFileSystemModel", "Type", u"qt.files.type"},
    {"QFileSystemModel", "Date Modified", u"qt.files.modified"},
    {"QFileSystemModel", "Computer", u"qt.files.computer"},
    {"QAbstractFileIconProvider", "Folder", u"qt.files.folder"},
    {"QAbstractFileIconProvider", "Drive", u"qt.files.drive"},
    {"QLineEdit", "&Undo", u"qt.edit.undo"},
    {"QLineEdit", "&Redo", u"qt.edit.redo"},
    {"QLineEdit", "Cu&t", u"qt.edit.cut"},
    {"QLineEdit", "&Copy", u"qt.edit.copy"},
    {"QLineEdit", "&Paste", u"qt.edit.paste"},
    {"QLineEdit", "Delete", u"qt.edit.delete"},
    {"QLineEdit", "Select All", u"qt.edit.selectAll"},
};

} // namespace

QStringView QtTextsTranslator::keyFor(const char *context, const char *sourceText)
{
    // strcmp must not be given a null pointer, so a missing context or source counts as not found.
    if (!context || !sourceText)
        return {};
    for (const QtText &text : qtTexts) {
        // The key returned is a view of a literal with static storage, so it stays valid after the
        // call.
        if (std::strcmp(text.context, context) == 0 && std::strcmp(text.source, sourceText) == 0)
            return text.key;
    }
    return {};
}

QList<QStringView> QtTextsTranslator::keys()
{
    QList<QStringView> keys;
    for (const QtText &text : qtTexts)
        keys.append(text.key);
    return keys;
}

QString QtTextsTranslator::translate(const char *context, const char *sourceText, const char *, int) const
{
    const QStringView key = keyFor(context, sourceText);
    // A null string tells Qt that this translator has no answer, so it asks the next one installed
    // and in the end shows the source text. A "%1" in the text is left for Qt to fill, since t()
    // only replaces names in braces.
    return key.isEmpty() ? QString() : t(key);
}
