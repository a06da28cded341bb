// ZpSlider: the program's slider control (a plain slider for now).
#pragma once

#include <QSlider>

class ZpSlider : public QSlider
{
public:
    explicit ZpSlider(QWidget* parent = nullptr) : QSlider(parent) {}
};
