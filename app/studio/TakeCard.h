#pragma once

#include "app/studio/TakeTile.h"

namespace velmora {

class StudioThumbImage;
class ThemeText;
class ThumbnailCache;

// A take in the takes gallery, on a rounded card: its frame at 16:9 across the card's width with
// the subtitle badge ("SRT" on amber, "INGEN SRT" on a dark capsule) and the duration in the
// corners, then the movie's file name without its extension and the date it was made. A click
// reveals the movie, a drag carries it.
class TakeCard final : public TakeTile {
    Q_OBJECT
public:
    // The largest frame asked for.
    static constexpr QSize frameSize { 640, 360 };
    static constexpr int padding = 10;
    static constexpr int spacing = 8;

    TakeCard(const Take& take, ThumbnailCache& cache, TakeReveal reveal, QWidget* parent = nullptr);

    StudioThumbImage* image() const { return m_image; }
    QString name() const;
    QString dateText() const;
    QString durationLabel() const;
    QString subtitleLabel() const;

    // The card's height at `width`.
    int heightAt(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightAt(width); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    StudioThumbImage* m_image;
    ThemeText* m_name;
    ThemeText* m_date;
};

} // namespace velmora
