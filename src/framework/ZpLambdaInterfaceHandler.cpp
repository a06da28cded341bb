// Callback handler: dispatch of buttons and stored values to registered callables.
#include "framework/ZpLambdaInterfaceHandler.h"

ZpLambdaInterfaceHandler::ZpLambdaInterfaceHandler(const QString& n, ZpConnection* c, QObject* parent)
    : ZpInterfaceHandler(n, c, parent)
{
}

ZpLambdaInterfaceHandler::~ZpLambdaInterfaceHandler() = default;

void ZpLambdaInterfaceHandler::addOnButtonFunction(const QString& n, Callback callback)
{
    buttonCallbacks.emplace_back(n, std::move(callback));
}

void ZpLambdaInterfaceHandler::addOnPropertyFunction(const QString& n, Callback callback)
{
    propertyCallbacks.emplace_back(n, std::move(callback));
}

// Walks by index over a copy of the callables of the name, so that a callback that registers another
// one cannot invalidate the walk.
static void runCallbacks(const std::vector<std::pair<QString, ZpLambdaInterfaceHandler::Callback>>& callbacks,
                         const QString& n)
{
    std::vector<ZpLambdaInterfaceHandler::Callback> matching;
    for (const auto& entry : callbacks)
        if (entry.first == n && entry.second)
            matching.push_back(entry.second);
    for (const auto& callback : matching)
        callback();
}

void ZpLambdaInterfaceHandler::processOnButton(const QString& n)
{
    runCallbacks(buttonCallbacks, n);
}

void ZpLambdaInterfaceHandler::processOnProperty(const QString& n)
{
    runCallbacks(propertyCallbacks, n);
}
