/*
 * Shows the section's title in one enlarged, centred label and sets it again when the language
 * changes.
 */
#include "SectionPlaceholder.h"

#include "i18n/LocalizationCenter.h"

#include <QLabel>
#include <QVBoxLayout>

SectionPlaceholder::SectionPlaceholder(SidebarSection section, QWidget *parent)
    : QWidget(parent)
    , m_section(section)
    , m_title(new QLabel(this))
{
    QFont font = m_title->font();
    // Scales the label's default font, so the title follows the user's font size: 10 points become
    // 16.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setForegroundRole(QPalette::WindowText);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title, 0, Qt::AlignCenter);

    // Sets the first title; the signal reports only later changes.
    retranslate();
    connect(&LocalizationCenter::shared(), &LocalizationCenter::localeChanged, this, &SectionPlaceholder::retranslate);
}

QString SectionPlaceholder::title() const
{
    return m_title->text();
}

void SectionPlaceholder::retranslate()
{
    m_title->setText(sidebarSectionLabel(m_section));
}
