/*
 * Builds a centred column with icon, name, version and rights notice, and under it a row of link
 * buttons. The texts are set once in the constructor from the given build information and not
 * changed afterwards; versionLine() and rightsLine() read them back from the labels, so they give
 * what is on screen.
 */
#include "app/settings/AboutSettingsPane.h"

#include "app/settings/AppIcon.h"
#include "app/settings/SupportLinks.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeText.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

AboutSettingsPane::AboutSettingsPane(const AboutInfo& info, Distribution distribution, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignHCenter);

    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon::icon().pixmap(96, 96));
    icon->setFixedSize(96, 96);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    auto* name = new ThemeText(QStringLiteral("Velmora"), ThemeFont::system(22, QFont::DemiBold), Color::sText(), this);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    m_version = new ThemeText(tr("Version %1").arg(version(info)), ThemeFont::system(13), Color::sSecondary(), this);
    m_version->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_version);
    const QString rights = info.rights.isEmpty() ? tr("© Velmora. Alla rättigheter förbehållna.") : info.rights;
    m_rights = new ThemeText(rights, ThemeFont::system(12), Color::sSecondary(), this);
    m_rights->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_rights);

    layout->addSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->setAlignment(Qt::AlignCenter);
    // Captures by reference, which holds because it is called only within the constructor. The
    // click handler outlives the constructor and therefore keeps its own copy of the target.
    const auto addLink = [&](const QString& text, const QUrl& target) {
        auto* link = new QPushButton(text, this);
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setFont(ThemeFont::system(12));
        connect(link, &QPushButton::clicked, this, [target] { QDesktopServices::openUrl(target); });
        row->addWidget(link);
        // Appended together with the row, so links() has the order on screen.
        m_links.append(link);
    };
    addLink(tr("Velmora support"), SupportLinks::support());
    addLink(tr("Integritetspolicy"), SupportLinks::privacy());
    // The terms stand third, between privacy policy and mail: a store build has four links, other
    // builds three.
    if (distribution == Distribution::AppStore)
        addLink(tr("Användarvillkor"), SupportLinks::terms());
    addLink(tr("Mejla support"), SupportLinks::mail());
    layout->addLayout(row);
    // The stretch takes the spare height, which keeps the content at the top.
    layout->addStretch();
    setFixedWidth(560);
}

QString AboutSettingsPane::version(const AboutInfo& info)
{
    // Each part falls back by itself: "1.4" without a build number gives "1.4 (?)", and with both
    // missing it reads "? (?)".
    const QString shortVersion = info.shortVersion.isEmpty() ? QStringLiteral("?") : info.shortVersion;
    const QString build = info.buildNumber.isEmpty() ? QStringLiteral("?") : info.buildNumber;
    // Both values go into one arg() call, so a percent sign in the first is not taken for a place
    // marker.
    return QStringLiteral("%1 (%2)").arg(shortVersion, build);
}

QString AboutSettingsPane::versionLine() const
{
    return m_version->text();
}

QString AboutSettingsPane::rightsLine() const
{
    return m_rights->text();
}

} // namespace velmora
