#pragma once

#include <cstdint>

// Reference-counted pausing and the gameplay time scale. This is the only code that writes the
// engine's time scale: slow motion, stopped time and the return to the menu go through
// SetGameplayScale, pausing through tokens. Main thread only.
class GamePause {
public:
    // A held pause; the game stays paused while any token is held. Disposing it (or destroying it)
    // releases it once; a token dropped by ResetSession is inert.
    class Token {
    public:
        Token() = default;
        Token(Token&& other) noexcept;
        Token& operator=(Token&& other) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token() { Dispose(); }

        // Releases the pause; the last release restores the gameplay time scale and the listener
        // volume. A second call does nothing.
        void Dispose();
        // Still counted among the pauses.
        bool IsHeld() const;

    private:
        friend class GamePause;
        explicit Token(uint64_t tokenId) : id(tokenId) {}
        uint64_t id = 0;
    };

    // At least one token is held.
    static bool IsPaused();
    // The time scale gameplay runs at when nothing pauses it (1 at start and after a reset).
    static float GameplayScale();
    // Pauses until the token is released: the first token saves the engine's time scale as the
    // gameplay scale and the listener volume, then both go to 0.
    [[nodiscard]] static Token Acquire();
    // Stores the gameplay scale and applies it, or keeps the time scale at 0 while paused.
    static void SetGameplayScale(float value);
    // Drops every token (restoring the saved volume if paused) and sets the gameplay scale to 1.
    // Runs at program start, when the menu starts and when a gameplay scene wakes.
    static void ResetSession();

    GamePause() = delete;
};
