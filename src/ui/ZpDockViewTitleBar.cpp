// Title bar of the dock panels: title text, hide button, roll-up of floating panels, context menu.
#include "ui/ZpDockViewTitleBar.h"

#include "ui/ZpDockView.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>

namespace {

QPushButton* makeTitleButton(QWidget* parent, const char* kindProperty, Qt::CursorShape cursor)
{
    auto* button = new QPushButton(parent);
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

    hideButton = makeTitleButton(this, "dockwidgetclose", Qt::ArrowCursor);
    hideButton->setObjectName(QStringLiteral("logWindow"));
    hideButton->setFocusPolicy(Qt::NoFocus);
    hideButton->setToolTip(QStringLiteral("Hide"));
    connect(hideButton, &QPushButton::released, this, &ZpDockViewTitleBar::slotHideButtonClicked);

    expandButton = makeTitleButton(this, "dockwidgetexpand", Qt::PointingHandCursor);
    expandButton->setFocusPolicy(Qt::NoFocus);
    expandButton->setToolTip(QStringLiteral("Expand"));
    connect(expandButton, &QPushButton::released, this, &ZpDockViewTitleBar::slotExpandButtonClicked);

    contractButton = makeTitleButton(this, "dockwidgetcontract", Qt::PointingHandCursor);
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
