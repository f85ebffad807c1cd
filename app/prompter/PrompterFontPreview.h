#pragma once

#include <QWidget>

namespace velmora {

// A line of sample text in the prompter's font: white on a black rounded plate (radius 14), with
// 16 pixels of room left and right, centred or aligned to the start, at least 72 pixels high and
// as high as its wrapped text needs.
class PrompterFontPreview : public QWidget {
    Q_OBJECT
public:
    explicit PrompterFontPreview(const QString& text, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setPreviewFont(const QFont& font);
    void setCentred(bool centred);
    bool centred() const { return m_centred; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int textFlags() const;

    QString m_text;
    bool m_centred = false;
};

} // namespace velmora
