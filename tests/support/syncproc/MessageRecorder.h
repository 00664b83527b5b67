// Listens on a local channel the way the desktop application does (eventRelay's listener) and
// keeps every frame received, for tests of the sync process's messages.
#pragma once

#include "eventRelay/MessageHandler.h"
#include "eventRelay/QLocalServerEventRelay.h"

#include "WaitUntil.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MessageRecorder
{
public:
    explicit MessageRecorder(const std::string &serverName)
    {
        auto handler = std::make_unique<Handler>(*this);
        m_listener = std::make_unique<QLocalServerEventRelay>(serverName, std::move(handler));
    }

    bool start() { return m_listener->start(); }

    std::vector<std::string> messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.clear();
    }

    /// The "x-body" objects of the messages of that category, in arrival order.
    std::vector<QJsonObject> bodies(const std::string &category) const
    {
        std::vector<QJsonObject> result;
        for (const std::string &message : messages()) {
            const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(message)).object();
            if (object.value(QStringLiteral("x-category")).toString().toStdString() == category)
                result.push_back(object.value(QStringLiteral("x-body")).toObject());
        }
        return result;
    }

    /// Runs the event loop until the condition holds; the limit only ends a test that hangs.
    static bool waitUntil(const std::function<bool()> &condition, int limitMs = 120000)
    {
        return TestWait::waitUntil(condition, limitMs);
    }

private:
    class Handler : public MessageHandler
    {
    public:
        explicit Handler(MessageRecorder &owner) : m_owner(owner) {}
        std::string processData(const char *data) override
        {
            std::lock_guard<std::mutex> lock(m_owner.m_mutex);
            m_owner.m_messages.emplace_back(data);
            return {};
        }

    private:
        MessageRecorder &m_owner;
    };

    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
    std::unique_ptr<QLocalServerEventRelay> m_listener;
};
