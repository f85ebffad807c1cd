#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QAbstractAnimation;
class QBoxLayout;
class QGraphicsDropShadowEffect;

namespace velmora {

class StyledButton;
class ThemeText;
class VelmoraAI;

// The action that waits for the creator's approval (VelmoraAI::pending()), shown as a card laid
// over the top of any content: a sparkle, the action's title and explanation, and the buttons
// "Avbryt" (drops the action unrun) and "Godkänn" (runs it). The card has no state of its own: it
// shows exactly while an action waits, always the newest, and leaves at once when the action is
// approved or dropped, before the action runs.
//
// It is a child of the content it covers and follows that widget's size: at most 640 pixels
// wide (narrower in a narrow window), centred, 12 pixels below the top edge, as tall as its
// texts need. It slides in from the top edge and fades in over 0.2 s (ease-out), out the same
// way, and in again when a newer action replaces the one shown. Its fill is a translucent
// surface, outlined in amber, with a soft shadow.
class PendingAIActionCard final : public QWidget {
    Q_OBJECT

public:
    static constexpr int widest = 640;
    static constexpr int inset = 12;
    static constexpr int animationMilliseconds = 200;

    PendingAIActionCard(VelmoraAI& ai, QWidget& host);
    ~PendingAIActionCard() override;

    // The id of the waiting action the card shows; none once none waits (while it leaves, too).
    std::optional<QUuid> shownAction() const { return m_shown; }
    // The rounded card inside this widget, which leaves room around it for the shadow.
    QWidget* panel() const { return m_panel; }
    QAbstractButton* cancelButton() const;
    QAbstractButton* approveButton() const;
    QString title() const;
    QString detail() const;
    // True while the card slides in or out.
    bool isAnimating() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    // The geometry of the card at rest in the host.
    QRect restingGeometry() const;
    void place();
    void animate(bool entering);
    // Ends an animation: the card rests where it is, or is hidden when `gone`.
    void settle(bool gone);
    void paintPanel();

    VelmoraAI& m_ai;
    QWidget& m_host;
    QWidget* m_panel = nullptr;
    ThemeText* m_title = nullptr;
    ThemeText* m_detail = nullptr;
    StyledButton* m_cancel = nullptr;
    StyledButton* m_approve = nullptr;
    QGraphicsDropShadowEffect* m_shadow = nullptr;
    QBoxLayout* m_texts = nullptr;
    QPointer<QAbstractAnimation> m_animation;
    std::optional<QUuid> m_shown;
};

} // namespace velmora
