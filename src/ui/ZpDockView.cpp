// Dock panel frame shared by every view of the main window.
#include "ui/ZpDockView.h"

#include "app/Zephran.h"
#include "app/ZpPreferences.h"
#include "ui/ZpDockViewTitleBar.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMainWindow>

ZpDockView::ZpDockView(const QString& title, const QString& name, QMainWindow* window, ZpPreferences* prefs,
                       Qt::DockWidgetArea dockArea)
    : QDockWidget(title, window), preferences(prefs), mainWindow(window), area(dockArea)
{
    setObjectName(name);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    titleBar = new ZpDockViewTitleBar(this);
    setTitleBarWidget(titleBar);
    // The bar first, so that a panel's onFloating sees the bar's buttons already updated.
    connect(this, &ZpDockView::signalSetFloating, titleBar, &ZpDockViewTitleBar::slotSetFloating);
    connect(this, &ZpDockView::signalSetFloating, this, &ZpDockView::slotSetFloating);
    connect(this, &QDockWidget::dockLocationChanged, this, &ZpDockView::slotDockLocationChanged);
    if (window)
        window->addDockWidget(dockArea, this);
    setMinimumHeight(1);
    setMinimumWidth(300);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    if (window) {
        connect(this, SIGNAL(topLevelChanged(bool)), window, SLOT(slotDockResized(bool)));
        connect(this, SIGNAL(signalClickMenu(QString, bool)), window, SLOT(slotClickMenu(QString, bool)));
    }
    setProperty("isZpDockWidget", true);
    emit signalSetFloating(isWindow());
    if (preferences)
        connect(preferences, &ZpProperties::signalChanged, this, &ZpDockView::slotOnPreferenceChanged);
    properties = new ZpProperties(this);
    setEventFilters();
}

ZpDockView::~ZpDockView() = default;

void ZpDockView::setEventFilters()
{
    if (!mainWindow)
        return;
    installEventFilter(mainWindow);
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(mainWindow);
}

void ZpDockView::setFloating(bool floating)
{
    emit signalSetFloating(floating);
}

void ZpDockView::setKeepVisibleInFullscreen(bool keep)
{
    setProperty("visibleInFullscreen", keep);
}

void ZpDockView::updateView()
{
    update();
    for (QWidget* w : findChildren<QWidget*>())
        w->update();
    onUpdateView();
}

void ZpDockView::setBool(const QString& name, bool value)
{
    properties->setBoolS(name, value);
}

void ZpDockView::setTitleExtra(const QString& extra)
{
    titleBar->setTitleExtra(extra);
}

void ZpDockView::resetTitle()
{
    titleBar->resetTitle();
}

void ZpDockView::enterEvent(QEvent* event)
{
    Q_UNUSED(event);
    // A shelf button left through a panel would otherwise keep its highlighted icon.
    if (auto* window = qobject_cast<Zephran*>(mainWindow))
        window->resetShelvesIcons();
}

void ZpDockView::slotClickMenu(QString menuItemName, bool checked)
{
    emit signalClickMenu(menuItemName, checked);
}

void ZpDockView::slotSetFloating(bool floating)
{
    if (mainWindow)
        area = mainWindow->dockWidgetArea(this);
    onFloating(floating);
}

void ZpDockView::slotExpandClicked(bool before)
{
    contracted = false;
    onExpand(before);
    setFocus(Qt::OtherFocusReason);
}

void ZpDockView::slotContractClicked(bool before)
{
    contracted = true;
    onContract(before);
    setFocus(Qt::OtherFocusReason);
}

void ZpDockView::slotOnPreferenceChanged(const QString& preferenceName)
{
    onPreference(preferenceName);
}

void ZpDockView::slotDockLocationChanged(Qt::DockWidgetArea newArea)
{
    Q_UNUSED(newArea);
    if (mainWindow)
        area = mainWindow->dockWidgetArea(this);
}

ZpPlaceholderDockView::ZpPlaceholderDockView(const QString& title, const QString& name, QMainWindow* window,
                                             ZpPreferences* prefs, Qt::DockWidgetArea dockArea,
                                             const QString& note)
    : ZpDockView(title, name, window, prefs, dockArea)
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(note, page);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addStretch(1);
    layout->addWidget(label);
    layout->addStretch(1);
    page->setMinimumHeight(1);
    setWidget(page);
    setEventFilters();
}
