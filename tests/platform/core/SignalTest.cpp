/*
 * Checks what a signal does when handlers change it during an emit, and who owns a connection. A
 * table of actions runs from the middle one of three handlers, and the letters they append show
 * who was called and in what order. A second emit then shows what the action left behind. The
 * other tests cover arguments, ids that match no handler, and scoped connections that are moved,
 * replaced, released or outlive their signal.
 */
#include "platform/core/Signal.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace ob {
namespace {

// Three handlers A, B, C write their letter; B first does something to the signal, on its first
// call only. Handlers write after acting so that one disconnected by itself still uses its
// captures (a freed handler shows up under the address sanitizer).
struct Harness {
    Signal<> signal;
    std::string calls;
    Signal<>::Connection a, b, c;
    bool acted = false;

    // The handler keeps `this`, so a harness must stay where it is once a writer is connected.
    Signal<>::Connection Writer(std::string letter) {
        return signal.Connect([this, letter] { calls += letter; });
    }
};

struct ReentrancyCase {
    const char* name;
    void (*action)(Harness&);
    // Letters written up to the end of the first emit, or up to the exception when the action
    // throws.
    const char* firstEmit;
    bool firstThrows;
    const char* secondEmit;
    size_t countAfter;
};

TEST(SignalTest, HandlersChangingTheSignalDuringAnEmit) {
    // In "emit again" the outer A writes A, B's nested emit writes ABC, then the outer B and C
    // write, giving AABCBC. A handler connected during an emit waits for the next one, so D shows
    // up only in the second result.
    const ReentrancyCase cases[] = {
        {"disconnect a later handler", [](Harness& h) { h.signal.Disconnect(h.c); }, "AB", false, "AB", 2},
        {"disconnect itself", [](Harness& h) { h.signal.Disconnect(h.b); }, "ABC", false, "AC", 2},
        {"disconnect an earlier handler", [](Harness& h) { h.signal.Disconnect(h.a); }, "ABC", false, "BC", 2},
        {"connect a handler", [](Harness& h) { h.Writer("D"); }, "ABC", false, "ABCD", 4},
        {"clear", [](Harness& h) { h.signal.Clear(); }, "AB", false, "", 0},
        {"clear, then connect",
         [](Harness& h) {
             h.signal.Clear();
             h.Writer("D");
         },
         "AB", false, "D", 1},
        {"emit again", [](Harness& h) { h.signal.Emit(); }, "AABCBC", false, "ABC", 3},
        {"disconnect itself, then emit again",
         [](Harness& h) {
             h.signal.Disconnect(h.b);
             // B is already disconnected here, so the nested emit writes AC; the outer B still
             // finishes, giving A, AC, B, C.
             h.signal.Emit();
         },
         "AACBC", false, "AC", 2},
        {"throw", [](Harness&) { throw std::runtime_error("handler failed"); }, "A", true, "ABC", 3},
    };
    for (const ReentrancyCase& test : cases) {
        SCOPED_TRACE(test.name);
        Harness h;
        h.a = h.Writer("A");
        h.b = h.signal.Connect([&h, action = test.action, letter = std::string("B")] {
            if (!h.acted) {
                // Set before the action runs, because a nested emit calls B again and would
                // otherwise recurse without end.
                h.acted = true;
                action(h);
            }
            h.calls += letter;
        });
        h.c = h.Writer("C");

        bool threw = false;
        try {
            h.signal.Emit();
        } catch (const std::runtime_error&) {
            threw = true;
        }
        EXPECT_EQ(threw, test.firstThrows);
        EXPECT_EQ(h.calls, test.firstEmit);

        h.calls.clear();
        // B has acted by now and only writes, so this emit shows which handlers are still
        // connected, also after an exception left the first emit early.
        h.signal.Emit();
        EXPECT_EQ(h.calls, test.secondEmit);
        EXPECT_EQ(h.signal.Count(), test.countAfter);
        EXPECT_EQ(h.signal.Empty(), test.countAfter == 0);
    }
}

TEST(SignalTest, ArgumentsReachEveryHandlerAndForeignIdsAreIgnored) {
    Signal<int, const std::string&> signal;
    Signal<int, const std::string&> other;
    std::string seen;
    signal.Connect([&](int n, const std::string& s) { seen += std::to_string(n) + s; });
    auto second = signal.Connect([&](int n, const std::string& s) { seen += s + std::to_string(n); });
    other.Disconnect(second);
    signal.Disconnect(Signal<int, const std::string&>::Connection{});
    signal.Emit(7, "x");
    EXPECT_EQ(seen, "7xx7");
    EXPECT_EQ(signal.Count(), 2u);
}

TEST(SignalTest, ScopedConnectionOwnsItsHandler) {
    Signal<> signal;
    int calls = 0;
    {
        ScopedConnection scoped = signal.ConnectScoped([&] { ++calls; });
        ScopedConnection moved = std::move(scoped);
        // Overwriting the moved-from object must not disconnect the handler, which now belongs to
        // `moved`.
        scoped = ScopedConnection();
        signal.Emit();
        EXPECT_EQ(signal.Count(), 1u);
    }
    EXPECT_EQ(signal.Count(), 0u);
    EXPECT_EQ(calls, 1);

    ScopedConnection replaced = signal.ConnectScoped([] {});
    replaced = signal.ConnectScoped([] {});
    EXPECT_EQ(signal.Count(), 1u) << "assigning over a connection disconnects the old handler";

    // The temporary dies at the end of this statement; without Release its destructor would
    // disconnect the handler and the count would stay 1.
    ScopedConnection(signal, signal.Connect([] {})).Release();
    EXPECT_EQ(signal.Count(), 2u) << "a released handler stays connected";
}

TEST(SignalTest, ConnectionsOutliveTheirSignal) {
    auto signal = std::make_unique<Signal<>>();
    ScopedConnection survivor = signal->ConnectScoped([] {});
    signal.reset();
    // The signal is already gone, so the connection has to notice that instead of reaching into
    // it.
    survivor.Disconnect();

    // A handler may destroy the signal it is called by; the handlers after it are not called.
    bool laterCalled = false;
    signal = std::make_unique<Signal<>>();
    ScopedConnection first = signal->ConnectScoped([&] { signal.reset(); });
    ScopedConnection later = signal->ConnectScoped([&] { laterCalled = true; });
    // The first handler empties the unique_ptr while Emit is running; this pointer dangles
    // afterwards and is not used again.
    Signal<>* raw = signal.get();
    raw->Emit();
    EXPECT_EQ(signal, nullptr);
    EXPECT_FALSE(laterCalled);
}

} // namespace
} // namespace ob
