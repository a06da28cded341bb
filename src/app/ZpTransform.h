// ZpTransform: a block of transform values (translation, rotation, scale), all zero at construction.
#pragma once

#include <QObject>

class ZpTransform : public QObject
{
public:
    explicit ZpTransform(QObject* parent = nullptr) : QObject(parent) {}

    float translation[3] = {0.0f, 0.0f, 0.0f};
    float rotation[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {0.0f, 0.0f, 0.0f};
};
