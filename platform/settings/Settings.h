#pragma once

#include "platform/foundation/Result.h"

#include <QJsonDocument>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace velmora {

// The user defaults: values under the design's dotted keys ("prompterPlayback.v1",
// "velmora.target.<UUID>"), JSON records stored as compact text. A value equal to the stored
// one is not written again and notifies nobody. The application makes one and hands it on by
// reference.
class Settings : public QObject {
    Q_OBJECT
public:
    // The application's own defaults (organisation "Corvane", application "Velmora").
    explicit Settings(QObject* parent = nullptr);
    // Defaults kept in an INI file of their own (tests, separate profiles).
    explicit Settings(const QString& iniPath, QObject* parent = nullptr);
    ~Settings() override;

    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    // Returns true when the stored value changed.
    bool setValue(const QString& key, const QVariant& value);
    // Removing a key that is not there does nothing.
    void remove(const QString& key);

    // A JSON record stored as text; absent when the key is missing or the text is no JSON.
    std::optional<QJsonDocument> json(const QString& key) const;
    bool setJson(const QString& key, const QJsonDocument& document);

    // Writes pending changes to disk; fails (Io) when they cannot be written, or (Invalid) when
    // the stored defaults could not be read.
    Result<void> sync();

signals:
    void valueChanged(const QString& key);

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace velmora
