// Holds the function that ends a subscription (what onSynced() and the like
// return) and calls it when the holder goes, so that a screen's callback is
// never called after the screen.
#pragma once

#include <functional>
#include <utility>

class Subscription {
public:
    Subscription() = default;
    Subscription(std::function<void()> unsubscribe) : m_unsubscribe(std::move(unsubscribe)) {}
    Subscription(Subscription &&other) noexcept : m_unsubscribe(std::exchange(other.m_unsubscribe, {})) {}
    Subscription &operator=(Subscription &&other) noexcept
    {
        if (this != &other) {
            end();
            m_unsubscribe = std::exchange(other.m_unsubscribe, {});
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { end(); }

    explicit operator bool() const { return bool(m_unsubscribe); }

    void end()
    {
        if (auto unsubscribe = std::exchange(m_unsubscribe, {}))
            unsubscribe();
    }

private:
    std::function<void()> m_unsubscribe;
};
