#pragma once

#include "services/SidebarSection.h"

#include <QWidget>

class QLabel;

// A section's page before its screen exists: the section's title, centred.
class SectionPlaceholder final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SectionPlaceholder)

public:
    explicit SectionPlaceholder(SidebarSection section, QWidget *parent = nullptr);

    QString title() const;

private:
    void retranslate();

    SidebarSection m_section = SidebarSection::home;
    QLabel *m_title = nullptr;
};
