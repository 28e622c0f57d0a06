#pragma once

#include "Localization.h"

#include <QString>
#include <QStringView>

#include <initializer_list>

// Texts of the windows the platform itself would provide elsewhere (the About item and box,
// the self-update component's own windows), which the application's language tables do not
// carry. Looked up in the current interface language like the tables, with the same
// placeholders; an unknown key answers itself.
class ShellTexts final
{
public:
    ShellTexts() = delete;

    static QString text(QStringView key, std::initializer_list<Localization::Argument> arguments = {});
    static QString text(AppLocale locale, QStringView key, std::initializer_list<Localization::Argument> arguments = {});
};
