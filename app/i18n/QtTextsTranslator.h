#pragma once

#include <QTranslator>

// Qt's own dialogs and menus (the folder and file choosers, a text field's context menu) in the
// interface language, from the application's tables: Qt ships no Vietnamese texts, and a chooser
// in another language than the window that opened it looks broken. Qt asks at the moment it
// shows a text, so a change of language reaches the next dialog without a restart.
class QtTextsTranslator final : public QTranslator
{
    Q_OBJECT

public:
    using QTranslator::QTranslator;

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }

    // The table key for one of Qt's texts, empty for a text the application leaves to Qt.
    static QStringView keyFor(const char *context, const char *sourceText);
    // Every key it answers from.
    static QList<QStringView> keys();
};
