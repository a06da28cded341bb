// Title bar of the dock panels: title text, hide button, roll-up of floating panels, context menu.
#include "ui/ZpDockViewTitleBar.h"

#include "framework/ZpImageFiles.h"
#include "ui/ZpDockView.h"

#include <QAction>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>

namespace {

// A bar button showing its picture, and its "_h" picture while the pointer is over it (read on the first
// hover). The pictures are the button's icon rather than style-sheet images: the style sheet reads an image's
// size with its format guessed, which loads every image-format plug-in at start-up.
class TitleButton : public QPushButton
{
public:
    TitleButton(QWidget* parent, const QString& picture)
        : QPushButton(parent), hoverPath(picture + QStringLiteral("_h.png"))
    {
        normal = zpFileIcon(picture + QStringLiteral(".png"));
        const QList<QSize> sizes = normal.availableSizes();
        if (!sizes.isEmpty())
            setIconSize(sizes.front());
        setIcon(normal);
    }

protected:
    void enterEvent(QEvent* event) override
    {
        if (!hoverRead) {
            hover = zpFileIcon(hoverPath);
            hoverRead = true;
        }
        // A hover picture that can't be read leaves the normal one on.
        if (!hover.isNull())
            setIcon(hover);
        QPushButton::enterEvent(event);
    }

    void leaveEvent(QEvent* event) override
    {
        setIcon(normal);
        QPushButton::leaveEvent(event);
    }

private:
    QString hoverPath;
    QIcon normal;
    QIcon hover;
    bool hoverRead = false;
};

QPushButton* makeTitleButton(QWidget* parent, const char* kindProperty, const QString& picture, Qt::CursorShape cursor)
{
    auto* button = new TitleButton(parent, picture);
    button->setFlat(true);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setProperty("little", true);
    // The panel's own control binding must never take the bar's buttons for form controls.
    button->setProperty("ignoredByInterfaceHandler", true);
    button->setProperty(kindProperty, true);
    button->setCursor(cursor);
    return button;
}

} // namespace

ZpDockViewTitleBar::ZpDockViewTitleBar(ZpDockView* view) : QWidget(view), dockView(view)
{
    title = view->windowTitle();

    titleLabel = new QLabel(title, this);
    QFont font = titleLabel->font();
    font.setWeight(75);
    titleLabel->setFont(font);
    titleLabel->setStyleSheet(QStringLiteral("color: %1").arg(QStringLiteral("#ffb45a")));

    hideButton = makeTitleButton(this, "dockwidgetclose", QStringLiteral("icons/dockwidget_close"), Qt::ArrowCursor);
    hideButton->setObjectName(QStringLiteral("logWindow"));
    hideButton->setFocusPolicy(Qt::NoFocus);
    hideButton->setToolTip(QStringLiteral("Hide"));
    connect(hideButton, &QPushButton::released, this, &ZpDockViewTitleBar::slotHideButtonClicked);

    expandButton = makeTitleButton(this, "dockwidgetexpand", QStringLiteral("icons/dockwidget_expand"),
                                   Qt::PointingHandCursor);
    expandButton->setFocusPolicy(Qt::NoFocus);
    expandButton->setToolTip(QStringLiteral("Expand"));
    connect(expandButton, &QPushButton::released, this, &ZpDockViewTitleBar::slotExpandButtonClicked);

    contractButton = makeTitleButton(this, "dockwidgetcontract", QStringLiteral("icons/dockwidget_contract"),
                                     Qt::PointingHandCursor);
    contractButton->setToolTip(QStringLiteral("Contract"));
    connect(contractButton, &QPushButton::released, this, &ZpDockViewTitleBar::slotContractButtonClicked);

    auto* layout = new QHBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    layout->setContentsMargins(4, 2, 2, 4);
    layout->addWidget(expandButton);
    layout->addWidget(contractButton);
    layout->addWidget(titleLabel);
    layout->addStretch(1);
    layout->addWidget(hideButton);
    setCursor(Qt::OpenHandCursor);
    // Lets the application style sheet paint the bar's background.
    setAttribute(Qt::WA_StyledBackground, true);

    contracted = false;
    contractButton->setVisible(view->isWindow());
    expandButton->hide();

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &ZpDockViewTitleBar::slotShowContextMenu);

    connect(this, &ZpDockViewTitleBar::signalClickMenu, view, &ZpDockView::slotClickMenu);
    connect(this, &ZpDockViewTitleBar::signalExpandClicked, view, &ZpDockView::slotExpandClicked);
    connect(this, &ZpDockViewTitleBar::signalContractClicked, view, &ZpDockView::slotContractClicked);
}

ZpDockViewTitleBar::~ZpDockViewTitleBar() = default;

void ZpDockViewTitleBar::setTitleExtra(const QString& extra)
{
    title = dockView->windowTitle() + QStringLiteral(" (") + extra + QStringLiteral(") ");
    titleLabel->setText(title);
}

void ZpDockViewTitleBar::resetTitle()
{
    title = dockView->windowTitle();
    titleLabel->setText(title);
}

// The panel itself moves, floats and docks on these.
void ZpDockViewTitleBar::mousePressEvent(QMouseEvent* event)
{
    event->ignore();
}

void ZpDockViewTitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    event->ignore();
}

void ZpDockViewTitleBar::mouseMoveEvent(QMouseEvent* event)
{
    event->ignore();
}

void ZpDockViewTitleBar::slotHideButtonClicked()
{
    emit signalClickMenu(dockView->objectName(), false);
}

void ZpDockViewTitleBar::animateGeometry(const QRect& to)
{
    auto* animation = new QPropertyAnimation(dockView, "geometry", dockView);
    animation->setDuration(70);
    animation->setStartValue(dockView->geometry());
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ZpDockViewTitleBar::slotContractButtonClicked()
{
    emit signalContractClicked(true);
    if (dockView->isWindow())
        floatingGeometry = dockView->geometry();
    const QRect from = dockView->geometry();
    QRect to = from;
    to.setBottom(from.top() - 1);
    animateGeometry(to);
    contracted = true;
    expandButton->show();
    contractButton->hide();
    if (!dockView->isWindow())
        expandButton->hide();
    emit signalContractClicked(false);
}

void ZpDockViewTitleBar::slotExpandButtonClicked()
{
    emit signalExpandClicked(true);
    const QRect from = dockView->geometry();
    QRect to = from;
    to.setBottom(from.top() + (floatingGeometry.bottom() - floatingGeometry.top()));
    animateGeometry(to);
    expandButton->hide();
    contracted = false;
    contractButton->setVisible(dockView->isWindow());
    emit signalExpandClicked(false);
}

void ZpDockViewTitleBar::slotSetFloating(bool floating)
{
    if (floating) {
        expandButton->setVisible(contracted);
        contractButton->setVisible(!contracted);
    } else {
        expandButton->hide();
        contractButton->hide();
        if (contracted) {
            // A docked panel has no expand button: docking a rolled-up panel unrolls its content too, or
            // the panel would stay empty with no way to bring the content back.
            contracted = false;
            emit signalExpandClicked(true);
            emit signalExpandClicked(false);
        }
    }
}

void ZpDockViewTitleBar::slotShowContextMenu(const QPoint& pos)
{
    const bool keep = dockView->property("visibleInFullscreen").toBool();
    QMenu menu;
    QAction* action = menu.addAction(QStringLiteral("Visible In Fullscreen"));
    action->setObjectName(QStringLiteral("visibleInFullscreen"));
    action->setCheckable(true);
    action->setChecked(keep);
    QAction* chosen = menu.exec(mapToGlobal(pos));
    if (chosen && chosen->objectName() == QLatin1String("visibleInFullscreen"))
        dockView->setProperty("visibleInFullscreen", chosen->isCheckable() && chosen->isChecked());
}
