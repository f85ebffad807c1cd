#pragma once

#include "platform/buildinfo/Distribution.h"

#include <QList>
#include <QString>
#include <QWidget>

class QPushButton;

namespace velmora {

class ThemeText;

// What the about pane tells of the build.
struct AboutInfo {
    QString shortVersion; // "1.4"; empty when the build has none
    QString buildNumber; // "212"; empty when the build has none
    QString rights; // the rights notice; empty for the fixed line
};

// The about pane: the icon, the name, the version with its build number, the rights notice and
// the support links (the store terms only in a store build).
class AboutSettingsPane : public QWidget {
    Q_OBJECT
public:
    AboutSettingsPane(const AboutInfo& info, Distribution distribution, QWidget* parent = nullptr);

    // "1.4 (212)"; a missing part reads "?".
    static QString version(const AboutInfo& info);

    QString versionLine() const;
    QString rightsLine() const;
    // The link buttons, in their order.
    QList<QPushButton*> links() const { return m_links; }

private:
    ThemeText* m_version;
    ThemeText* m_rights;
    QList<QPushButton*> m_links;
};

} // namespace velmora
