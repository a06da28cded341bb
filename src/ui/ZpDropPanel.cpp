// Collapsible panel: header button, content holder, open and close.
#include "ui/ZpDropPanel.h"

#include <QPushButton>
#include <QStyle>
#include <QVariant>
#include <QVBoxLayout>

ZpDropPanel::ZpDropPanel(const QString& n, const QString& t, const QString& tip, QWidget* content, QWidget* parent)
    : QWidget(nullptr), name(n), title(t), toolTip(tip), widget(content)
{
    Q_UNUSED(parent);  // the caller adds the panel to a layout, which adopts it
    setObjectName(name);
    setContentsMargins(6, 6, 6, 2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    dropButton = new QPushButton(title, this);
    dropButton->setObjectName(QStringLiteral("dropButton"));
    // Not a form control: the binding of the panel's owner must leave the header alone.
    dropButton->setProperty("ignoredByInterfaceHandler", true);
    dropButton->setProperty("dropdown", true);
    dropButton->setProperty("dropdowndropped", false);
    QFont font = dropButton->font();
    font.setWeight(QFont::Bold);
    dropButton->setFont(font);
    dropButton->setFlat(true);
    dropButton->setCursor(Qt::PointingHandCursor);
    dropButton->setToolTip(toolTip);
    outer->addWidget(dropButton);

    holder = new QWidget(this);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->setSpacing(0);
    if (widget)
        holderLayout->addWidget(widget);
    holder->setVisible(false);
    outer->addWidget(holder);

    connect(dropButton, &QPushButton::clicked, this, &ZpDropPanel::slotExpandButtonClicked);
}

void ZpDropPanel::expand()
{
    holder->setVisible(true);
    dropButton->setProperty("dropdowndropped", true);
    dropButton->style()->unpolish(dropButton);
    dropButton->style()->polish(dropButton);
    expanded = true;
    updateGeometry();
    adjustSize();
}

void ZpDropPanel::contract()
{
    holder->setVisible(false);
    dropButton->setProperty("dropdowndropped", false);
    dropButton->style()->unpolish(dropButton);
    dropButton->style()->polish(dropButton);
    expanded = false;
    updateGeometry();
}

void ZpDropPanel::slotExpandButtonClicked(bool checked)
{
    Q_UNUSED(checked);
    if (expanded)
        contract();
    else
        expand();
    emit signalExpandDropPanel(name, expanded);
}
