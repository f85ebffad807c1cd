#pragma once

#include "app/prompter/PrompterFontWeight.h"
#include "app/prompter/PrompterTextAlignment.h"

#include <QDialog>
#include <QPointer>

#include <array>

namespace velmora {

class MenuPicker;
class PrompterFontPreview;
class PrompterModel;

// The sheet in which the user sets how one prompter reads: text size, typeface, weight,
// alignment, line and paragraph spacing and column width, the reading line and its guide,
// dimming and word marking, and the mode, pace and mirroring. Every control writes the model at
// once, so the prompter on screen follows each change; controls follow the model in turn.
//
// The appearance is stored when a preset is applied, when the reset button is pressed and when
// the sheet leaves the screen; the model stores mode and pace itself. While the prompter runs the
// mode cannot be changed. The model is held weakly.
class PrompterSettingsSheet : public QDialog {
    Q_OBJECT
public:
    // A preset of the "Snabbval" row: exactly these seven values.
    struct Preset {
        const char* title; // translated in this class's context
        const char* symbol;
        double fontSize;
        PrompterFontWeight fontWeight;
        double lineHeight;
        double paragraphSpacing;
        double textWidth;
        PrompterTextAlignment textAlignment;
        double focusFraction;
    };
    static const std::array<Preset, 3>& presets();

    explicit PrompterSettingsSheet(PrompterModel* model, QWidget* parent = nullptr);
    ~PrompterSettingsSheet() override;

    PrompterModel* model() const { return m_model; }

    // The preview's font: the prompter's typeface and weight at previewFontSize(fontSize).
    QFont previewFont() const;
    // fontSize x 0.62, kept within 18...42.
    static double previewFontSize(double fontSize);

    // The sliders' value texts.
    static QString pointsText(double fontSize); // integer part: 34.6 gives "34 pt"
    static QString multipleText(double multiple); // two decimals: 1.2 gives "1.20×"
    static QString percentText(double share); // nearest percent: 0.57 gives "57 %"
    static QString paceText(double wpm); // integer part: "140 opm"

    // Sets the preset's seven values and stores the appearance.
    void applyPreset(const Preset& preset);

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildForm();
    void showRunning();
    void showMode();
    void showPreview();

    QPointer<PrompterModel> m_model;
    PrompterFontPreview* m_preview = nullptr;
    MenuPicker* m_modePicker = nullptr;
    QWidget* m_runningNoteRow = nullptr;
    QWidget* m_paceRow = nullptr;
    QWidget* m_header = nullptr;
};

} // namespace velmora
