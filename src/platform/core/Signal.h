#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace ob {

// Identifies one handler of one signal. Ids are unique across all signals of the process, so
// disconnecting through the wrong signal does nothing. The default value (0) is "no connection".
struct SignalConnection {
    uint64_t id = 0;

    bool IsValid() const { return id != 0; }
    auto operator<=>(const SignalConnection&) const = default;
};

namespace detail {

inline uint64_t NextSignalConnectionId() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// What a ScopedConnection needs of a signal without knowing its argument types.
class SignalCore {
public:
    virtual ~SignalCore() = default;
    virtual void Disconnect(uint64_t id) = 0;
};

} // namespace detail

template <typename... Args> class Signal;

// Disconnects its handler when destroyed. Holds the signal weakly: if the signal is gone first,
// destruction does nothing. Movable, not copyable.
class ScopedConnection {
public:
    ScopedConnection() = default;
    template <typename... Args> ScopedConnection(Signal<Args...>& signal, SignalConnection connection);
    ~ScopedConnection() { Disconnect(); }

    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    ScopedConnection(ScopedConnection&& other) noexcept
        : core(std::move(other.core)), connection(std::exchange(other.connection, {})) {}
    ScopedConnection& operator=(ScopedConnection&& other) noexcept {
        if (this != &other) {
            Disconnect();
            core = std::move(other.core);
            connection = std::exchange(other.connection, {});
        }
        return *this;
    }

    // Disconnects now; later calls and the destructor do nothing.
    void Disconnect() {
        if (std::shared_ptr<detail::SignalCore> live = core.lock()) {
            live->Disconnect(connection.id);
        }
        core.reset();
        connection = {};
    }
    // Gives up ownership: the handler stays connected and the returned id can disconnect it.
    SignalConnection Release() {
        core.reset();
        return std::exchange(connection, {});
    }
    SignalConnection Get() const { return connection; }

private:
    std::weak_ptr<detail::SignalCore> core;
    SignalConnection connection;
};

// A list of handlers called in connection order by Emit; the type of the game's static events.
// Main thread only. Handlers may connect, disconnect or clear during an emit: a handler connected
// then is first called by the next emit, and one disconnected then is not called again.
template <typename... Args> class Signal {
public:
    using Connection = SignalConnection;
    using Handler = std::function<void(Args...)>;

    Signal() = default;
    // Handlers not yet called by an emit in progress are no longer called.
    ~Signal() {
        if (impl) {
            impl->Clear();
        }
    }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    // The handlers and every ScopedConnection to them move with the signal.
    Signal(Signal&& other) noexcept : impl(std::move(other.impl)) {}
    Signal& operator=(Signal&& other) noexcept {
        if (this != &other) {
            if (impl) {
                impl->Clear();
            }
            impl = std::move(other.impl);
        }
        return *this;
    }

    // Adds a handler after the existing ones.
    Connection Connect(Handler handler) {
        if (!impl) {
            impl = std::make_shared<Impl>();
        }
        return impl->Connect(std::move(handler));
    }
    // Adds a handler that is disconnected when the returned object is destroyed.
    [[nodiscard]] ScopedConnection ConnectScoped(Handler handler) {
        Connection connection = Connect(std::move(handler));
        return ScopedConnection(*this, connection);
    }
    // Removes a handler; an id that is not connected here is ignored.
    void Disconnect(Connection connection) {
        if (impl) {
            impl->Disconnect(connection.id);
        }
    }
    // Calls every handler connected when the emit starts, in connection order. An exception from
    // a handler stops the emit and propagates to the caller; the signal stays usable.
    void Emit(Args... args) {
        if (!impl) {
            return;
        }
        // A handler may destroy the signal itself; the copy keeps the handler list alive.
        std::shared_ptr<Impl> keep = impl;
        keep->Emit(args...);
    }
    // Removes every handler.
    void Clear() {
        if (impl) {
            impl->Clear();
        }
    }
    // Connected handlers.
    size_t Count() const { return impl ? impl->aliveCount : 0; }
    bool Empty() const { return Count() == 0; }

private:
    friend class ScopedConnection;

    struct Slot {
        uint64_t id;
        bool alive;
        Handler handler;
    };

    class Impl final : public detail::SignalCore {
    public:
        // Slots are boxed so that a handler being called keeps its address while others connect.
        std::vector<std::unique_ptr<Slot>> slots;
        size_t aliveCount = 0;
        int emitDepth = 0;
        bool hasDead = false;

        Connection Connect(Handler handler) {
            uint64_t id = detail::NextSignalConnectionId();
            slots.push_back(std::make_unique<Slot>(Slot{id, true, std::move(handler)}));
            ++aliveCount;
            return Connection{id};
        }

        void Disconnect(uint64_t id) override {
            // Ids only grow, and removal keeps the order, so the slots stay sorted by id.
            auto it =
                std::lower_bound(slots.begin(), slots.end(), id,
                                 [](const std::unique_ptr<Slot>& slot, uint64_t value) { return slot->id < value; });
            if (it == slots.end() || (*it)->id != id || !(*it)->alive) {
                return;
            }
            (*it)->alive = false;
            --aliveCount;
            if (emitDepth > 0) {
                // The handler may be the one running: it is destroyed once the emit is over.
                hasDead = true;
                return;
            }
            // Destroying a handler can run code that disconnects (a captured ScopedConnection), so
            // the list is made consistent before the handler dies.
            std::unique_ptr<Slot> removed = std::move(*it);
            slots.erase(it);
        }

        void Clear() {
            for (std::unique_ptr<Slot>& slot : slots) {
                slot->alive = false;
            }
            aliveCount = 0;
            if (emitDepth > 0) {
                hasDead = !slots.empty();
                return;
            }
            std::vector<std::unique_ptr<Slot>> removed = std::move(slots);
            slots.clear();
        }

        void Emit(Args&... args) {
            struct DepthGuard {
                Impl& impl;
                ~DepthGuard() {
                    if (--impl.emitDepth == 0 && impl.hasDead) {
                        impl.RemoveDead();
                    }
                }
            };
            // Slots connected during this emit land past `end` and are left for the next one.
            const size_t end = slots.size();
            ++emitDepth;
            DepthGuard guard{*this};
            for (size_t i = 0; i < end; ++i) {
                Slot& slot = *slots[i];
                if (slot.alive) {
                    slot.handler(args...);
                }
            }
        }

        void RemoveDead() {
            hasDead = false;
            std::vector<std::unique_ptr<Slot>> removed;
            auto firstDead = std::stable_partition(slots.begin(), slots.end(),
                                                   [](const std::unique_ptr<Slot>& slot) { return slot->alive; });
            std::move(firstDead, slots.end(), std::back_inserter(removed));
            slots.erase(firstDead, slots.end());
        }
    };

    std::shared_ptr<Impl> impl;
};

template <typename... Args>
ScopedConnection::ScopedConnection(Signal<Args...>& signal, SignalConnection connection)
    : core(signal.impl), connection(connection) {}

} // namespace ob
