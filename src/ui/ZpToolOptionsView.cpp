// The "Tool Options" dock panel: the active tool's options form, sized to the form, rolled up with the
// floating panel.
#include "ui/ZpToolOptionsView.h"

#include "app/ZpConnection.h"
#include "framework/ZpTool.h"

#include <QBoxLayout>
#include <QLabel>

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

    placeholder = new QWidget(this);
    auto* column = new QVBoxLayout(placeholder);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(new QLabel(QStringLiteral("No tool selected"), placeholder));
    row->addStretch(1);
    column->addLayout(row);
    setWidget(placeholder);
    setKeepVisibleInFullscreen(true);
    setEventFilters();
}

ZpToolOptionsView::~ZpToolOptionsView()
{
    // A tool's form must not go down with the panel while its tool still exists.
    showContent(nullptr);
}

QSize ZpToolOptionsView::formSize(QWidget* form) const
{
    if (!form)
        return QSize();
    // Without a size of the form's own, a form squeezed below its layout's needs would overlap itself.
    const bool shown = widget() == form;
    int width = form->minimumWidth();
    if (width <= 0)
        width = shown ? minimumSizeHint().width() : form->minimumSizeHint().width();
    int height = form->baseSize().height();
    if (height <= 0)
        height = shown ? sizeHint().height() : form->sizeHint().height();
    return QSize(qMax(width, 1), qMax(height, 1));
}

QWidget* ZpToolOptionsView::currentForm() const
{
    return currentTool ? currentTool->optionsWidget : nullptr;
}

void ZpToolOptionsView::showContent(QWidget* content)
{
    QWidget* old = widget();
    if (old != content)
        setWidget(content);
    if (old && old != content && old != placeholder) {
        // Tool forms have no parent while no dock shows them: that is how their tool knows to delete
        // them. A form whose tool has gone belongs to nobody else.
        if (formOwner && formOwner->optionsWidget == old)
            old->setParent(nullptr);
        else
            old->deleteLater();
    }
    formOwner = (content && content != placeholder) ? currentTool : QPointer<ZpTool>();
    if (content)
        content->show();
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
        if (!form)
            return;
        const QSize size = formSize(form);
        setMinimumSize(size);
        resize(30, size.height());
        return;
    }
    if (!contracted)
        showContent(placeholder);
    resetTitle();
}

void ZpToolOptionsView::onFloating(bool floating)
{
    Q_UNUSED(floating);
    if (QWidget* form = currentForm())
        setMinimumSize(formSize(form));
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
        const QSize size = formSize(form);
        setMinimumSize(size.width(), 1);
        resize(size.width(), 1);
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
        const QSize size = formSize(form);
        setMinimumSize(size);
        form->show();
        setMinimumSize(size);
        resize(size);
    }
}
