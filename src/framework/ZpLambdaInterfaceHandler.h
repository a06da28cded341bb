// ZpLambdaInterfaceHandler: an interface handler for small dialogs that need no class of their own: the
// owner registers callbacks by button name and by value name. A click of a bound push button runs every
// callback registered under its object name, in registration order; a stored value runs those
// registered under the value's name.
#pragma once

#include "framework/ZpInterfaceHandler.h"

#include <functional>
#include <utility>
#include <vector>

class ZpLambdaInterfaceHandler : public ZpInterfaceHandler
{
    Q_OBJECT
public:
    using Callback = std::function<void()>;

    ZpLambdaInterfaceHandler(const QString& name, ZpConnection* connection, QObject* parent);
    ~ZpLambdaInterfaceHandler() override;

    void addOnButtonFunction(const QString& name, Callback callback);
    void addOnPropertyFunction(const QString& name, Callback callback);

    void onButton(const QString& name) override { processOnButton(name); }
    void onProperty(const QString& name) override { processOnProperty(name); }
    void processOnButton(const QString& name);
    void processOnProperty(const QString& name);

    std::vector<std::pair<QString, Callback>> buttonCallbacks;
    std::vector<std::pair<QString, Callback>> propertyCallbacks;
};
