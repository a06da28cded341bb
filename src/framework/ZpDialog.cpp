// The dialog host: layout, bottom buttons with their return values, form loading and the Escape key.
#include "framework/ZpDialog.h"

#include "framework/ZpInterfaceHandler.h"
#include "framework/ZpUiLoader.h"
#include "ui/ZpDropPanel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScroller>
#include <QVBoxLayout>

// Hosts a dialog window with a body area above a row of bottom buttons. The constructors create
// the layouts before placing a first body, and a form or widget can be added later. Each bottom
// button carries its result code and a closing flag as properties, which one shared slot reads to
// end the dialog. The interface pointer is passed to the form loader, so it has to be set before
// forms or panels are loaded.
ZpDialog::ZpDialog(const QString& title, bool addStretch, bool isScrollable, QWidget* parent)
    : QDialog(parent, Qt::WindowFlags())
{
    setWindowFlags(Qt::Tool);
    setWindowTitle(title);
    build(addStretch);
    scrollable = isScrollable;
    body = new QWidget(nullptr);
    if (scrollable) {
        scrollArea = new QScrollArea(this);
        scrollArea->setMinimumHeight(1);
        scrollArea->setWidgetResizable(true);
        scrollArea->setContentsMargins(0, 0, 0, 0);
        scrollArea->setCursor(Qt::ClosedHandCursor);
        scroller = QScroller::scroller(this);
        QScroller::grabGesture(scrollArea->viewport(), QScroller::LeftMouseButtonGesture);
        scrollArea->setWidget(body);
    } else {
        bodyLayout->addWidget(body);
    }
    if (parent)
        centreOver(parent);
}

// The parent serves only for centring: the base class gets null, so the parent doesn't own this
// dialog and the caller has to delete it.
ZpDialog::ZpDialog(const QString& title, QWidget* widget, bool addStretch, bool isScrollable, QWidget* parent)
    : QDialog(nullptr, Qt::WindowFlags())
{
    setWindowFlags(Qt::Tool);
    setWindowTitle(title);
    build(addStretch);
    scrollable = isScrollable;
    // A null widget is replaced by an empty one, so body is set in either case.
    body = widget ? widget : new QWidget(nullptr);
    bodyLayout->addWidget(body);
    if (parent)
        centreOver(parent);
}

ZpDialog::~ZpDialog() = default;

// Has to run before anything is added to the body or the button row, as it creates both layouts.
void ZpDialog::build(bool addStretch)
{
    mainLayout = new QVBoxLayout();
    setLayout(mainLayout);
    bodyLayout = new QVBoxLayout();
    mainLayout->addLayout(bodyLayout);
    // The stretch takes up spare height between the body and the buttons.
    if (addStretch)
        mainLayout->addStretch(1);
    bottomLayout = new QHBoxLayout();
    mainLayout->addLayout(bottomLayout);
}

void ZpDialog::centreOver(QWidget* parent)
{
    // Half the difference in size is the offset: a parent at x 100 and 800 wide puts a dialog 300
    // wide at 100 + 250 = 350. For a dialog larger than its parent the offset is negative.
    move(parent->x() + (parent->width() - width()) / 2, parent->y() + (parent->height() - height()) / 2);
}

bool ZpDialog::load(const QString& path)
{
    bool ok = false;
    body = ZpUiLoader::loadForm(path, nullptr, interface, &ok);
    // Lets the form claim the space, as the empty body from the constructor is still in the
    // layout.
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    bodyLayout->addWidget(body);
    return ok;
}

void ZpDialog::setWidget(QWidget* widget)
{
    if (!widget)
        return;
    body = widget;
    bodyLayout->addWidget(body);
}

QPushButton* ZpDialog::addBottomButton(const QString& text, const QString& name, int returnValue, bool shouldReturn)
{
    auto* button = new QPushButton(text, this);
    button->setProperty("returnValue", returnValue);
    button->setProperty("shouldReturn", shouldReturn);
    button->setMinimumWidth(60);
    button->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    // Qt makes push buttons in a dialog auto-default; switching that off leaves the choice to
    // setBottomDefaultButton.
    button->setAutoDefault(false);
    button->setDefault(false);
    // The dialog answers closing buttons itself, so they are marked for the handler to pass over.
    // Others stay unmarked.
    if (shouldReturn)
        button->setProperty("ignoredByInterfaceHandler", true);
    button->setObjectName(name);
    bottomLayout->addWidget(button);
    connect(button, &QPushButton::clicked, this, &ZpDialog::slotOnBottomButtonClicked);
    bottomButtons.append(button);
    return button;
}

void ZpDialog::addBottomStretch()
{
    bottomLayout->addStretch(1);
}

// Sets the flag on each bottom button, so a name that matches none clears the default.
void ZpDialog::setBottomDefaultButton(const QString& name)
{
    for (QPushButton* button : bottomButtons)
        button->setDefault(button->objectName() == name);
}

// The panel is returned without being put into a layout; placing it is up to the caller.
QWidget* ZpDialog::addPanel(const QString& path, ZpInterfaceHandler* handler)
{
    QWidget* panel = ZpUiLoader::loadForm(path, nullptr, interface);
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    if (handler)
        handler->handleWidget(panel);
    return panel;
}

QWidget* ZpDialog::addDropPanel(const QString& name, const QString& title, const QString& text, const QString& path,
                                ZpInterfaceHandler* handler)
{
    QWidget* panel = ZpUiLoader::loadForm(path, nullptr, interface);
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    panel->setMinimumHeight(0);
    // The drop panel wraps the form and is what the caller gets back, while the handler is bound
    // to the form inside.
    auto* drop = new ZpDropPanel(name, title, text, panel, nullptr);
    if (handler)
        handler->handleWidget(panel);
    return drop;
}

void ZpDialog::slotOnBottomButtonClicked(bool checked)
{
    Q_UNUSED(checked);
    // Null when the slot is called directly and not by a signal.
    QObject* button = sender();
    if (!button)
        return;
    if (button->property("shouldReturn").toBool())
        done(button->property("returnValue").toInt());
}

void ZpDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape would reject the dialog and lose what the user set up; only the buttons end it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // Other keys keep their usual effect, such as Enter pressing the default button.
    QDialog::keyPressEvent(event);
}
