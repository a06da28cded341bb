// The "Tool Options" dock panel: the active tool's options form in a scroll area, a floating panel sized
// to the form, rolled up with the floating panel.
#include "ui/ZpToolOptionsView.h"

#include "app/ZpConnection.h"
#include "framework/ZpTool.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDesktopWidget>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

// The scroll area's page. A form's own minimum height is 1 (set by the form loader), which would let the
// scroll area squash it; the page asks for what the form's layout needs instead, so the form keeps its
// height and scrolls.
class ZpToolFormPage : public QWidget
{
public:
    explicit ZpToolFormPage(QWidget* parent) : QWidget(parent)
    {
        column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
    }
    QSize minimumSizeHint() const override
    {
        return content ? content->minimumSizeHint().expandedTo(content->minimumSize()) : QSize(0, 0);
    }
    QSize sizeHint() const override { return content ? content->sizeHint().expandedTo(minimumSizeHint()) : QSize(); }

    QVBoxLayout* column = nullptr;
    QWidget* content = nullptr;
};

ZpToolOptionsView::ZpToolOptionsView(QMainWindow* mainWindow, ZpConnection* c, Qt::DockWidgetArea dockArea)
    : ZpDockView(QStringLiteral("Tool Options"), QStringLiteral("toolOptionsView"), mainWindow,
                 c ? c->preferences : nullptr, dockArea),
      connection(c)
{
    if (connection) {
        scene = connection->scene;
        interface = connection->interface;
    }
    setMinimumHeight(1);
    setMinimumWidth(20);
    currentTool = nullptr;

    // The form scrolls here instead of imposing its height on the dock column and the main window.
    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("toolOptionsScrollArea"));
    scrollArea->setMinimumHeight(1);
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setContentsMargins(0, 0, 0, 0);
    setWidget(scrollArea);

    page = new ZpToolFormPage(scrollArea);
    scrollArea->setWidget(page);

    placeholder = new QWidget(this);
    auto* column = new QVBoxLayout(placeholder);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(new QLabel(QStringLiteral("No tool selected"), placeholder));
    row->addStretch(1);
    column->addLayout(row);
    showContent(placeholder);
    setKeepVisibleInFullscreen(true);
    setEventFilters();
}

ZpToolOptionsView::~ZpToolOptionsView()
{
    // A tool's form must not go down with the panel while its tool still exists.
    QWidget* shown = shownWidget();
    if (shown && shown != placeholder && formOwner && formOwner->optionsWidget == shown) {
        page->column->removeWidget(shown);
        page->content = nullptr;
        shown->setParent(nullptr);
        shown->hide();
    }
}

QWidget* ZpToolOptionsView::shownWidget() const
{
    return page ? page->content : nullptr;
}

QSize ZpToolOptionsView::formSize(QWidget* form) const
{
    if (!form)
        return QSize();
    int width = form->minimumWidth();
    if (width <= 0)
        width = form->minimumSizeHint().width();
    int height = form->baseSize().height();
    if (height <= 0)
        height = form->sizeHint().height();
    // Room for the panel's own frame and title bar, and for a scroll bar when the screen is too short.
    const QSize frame = sizeHint() - scrollArea->sizeHint();
    width += qMax(frame.width(), 0) + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    height += qMax(frame.height(), 0);
    return QSize(qMax(width, 1), qMax(height, 1));
}

QWidget* ZpToolOptionsView::currentForm() const
{
    return currentTool ? currentTool->optionsWidget : nullptr;
}

void ZpToolOptionsView::showContent(QWidget* content)
{
    QWidget* old = page->content;
    if (old != content) {
        if (old)
            page->column->removeWidget(old);
        if (old == placeholder) {
            placeholder->hide();
        } else if (old) {
            // Tool forms have no parent while no dock shows them: that is how their tool knows to delete
            // them. A form whose tool has gone belongs to nobody else.
            if (formOwner && formOwner->optionsWidget == old) {
                old->setParent(nullptr);
                old->hide();
            } else {
                old->deleteLater();
            }
        }
        page->content = content;
        if (content)
            page->column->addWidget(content);
        page->updateGeometry();
    }
    formOwner = (content && content != placeholder) ? currentTool : QPointer<ZpTool>();
    if (content) {
        content->show();
        scrollArea->verticalScrollBar()->setValue(0);
    }
}

void ZpToolOptionsView::fitFloatingPanel(QWidget* form)
{
    if (!isFloating() || !form)
        return;
    QSize size = formSize(form);
    const QRect screen = QApplication::desktop()->availableGeometry(this);
    if (screen.isValid())
        size = size.boundedTo(screen.size());
    resize(size);
}

void ZpToolOptionsView::onSelectTool(ZpTool* tool)
{
    currentTool = tool;
    if (tool) {
        setTitleExtra(tool->friendlyName);
        if (contracted)
            return;
        QWidget* form = tool->optionsWidget;
        showContent(form);
        fitFloatingPanel(form);
        return;
    }
    if (!contracted)
        showContent(placeholder);
    resetTitle();
}

void ZpToolOptionsView::onFloating(bool floating)
{
    if (floating)
        fitFloatingPanel(currentForm());
}

void ZpToolOptionsView::onContract(bool before)
{
    if (!before)
        return;
    if (!currentTool) {
        placeholder->hide();
        setMinimumHeight(1);
        resize(width(), 1);
        return;
    }
    if (QWidget* form = currentForm()) {
        setMinimumHeight(1);
        resize(width(), 1);
        form->hide();
    }
}

void ZpToolOptionsView::onExpand(bool before)
{
    if (!before)
        return;
    if (!currentTool) {
        showContent(placeholder);
        return;
    }
    if (QWidget* form = currentForm()) {
        showContent(form);
        form->show();
        fitFloatingPanel(form);
    }
}
