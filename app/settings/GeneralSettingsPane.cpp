/*
 * Shows the recordings folder and a button that reveals it. The path is not stored: the callback
 * is asked in refresh(), at construction and on each show event, and again at the click.
 */
#include "app/settings/GeneralSettingsPane.h"

#include "app/settings/FolderReveal.h"
#include "app/theme/FormSection.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeText.h"

#include <QDir>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

GeneralSettingsPane::GeneralSettingsPane(
    std::function<QString()> recordingsFolder, FolderReveal& reveal, QWidget* parent)
    : QWidget(parent)
    , m_recordingsFolder(std::move(recordingsFolder))
    , m_folderReveal(reveal)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* section = new FormSection(tr("Inspelningar"), this);
    m_path = new ThemeText(QString(), ThemeFont::system(13), Color::sSecondary(), section);
    m_path->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    section->addRow(tr("Sparas i"), m_path);
    m_reveal = new QPushButton(tr("Visa i filhanteraren"), section);
    section->addRow(QString(), m_reveal);
    // Asks for the folder anew, so the button opens the present one even if it changed while the
    // pane was open. The FolderReveal is held by reference and must outlive the pane.
    connect(m_reveal, &QPushButton::clicked, this, [this] { m_folderReveal.reveal(m_recordingsFolder()); });
    layout->addWidget(section);
    layout->addStretch();
    setFixedWidth(560);
    refresh();
}

QString GeneralSettingsPane::displayPath(const QString& path, const QString& home)
{
    QString shown = path;
    // With the home "/home/me", "/home/me/Videos" becomes "~/Videos". An empty home has to be left
    // out, since replacing an empty string would put "~" around every character.
    if (!home.isEmpty())
        shown.replace(home, QStringLiteral("~"));
    return shown;
}

QString GeneralSettingsPane::shownPath() const
{
    return m_path->text();
}

void GeneralSettingsPane::showEvent(QShowEvent* event)
{
    refresh();
    QWidget::showEvent(event);
}

void GeneralSettingsPane::refresh()
{
    m_path->setText(displayPath(QDir::toNativeSeparators(m_recordingsFolder()), QDir::homePath()));
}

} // namespace velmora
