// The clipboard as this program left it.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Whether the clipboard still holds what this program put there (no other
// program has copied since).
bool ClipboardHeldHere();

// The bytes of one type of an offer, made when another program asks.
using ClipboardBytes = std::function<std::vector<unsigned char>(const std::string& type)>;

enum class ClipboardOffer {
    MADE,         // the clipboard holds the offer
    REFUSED,      // the desktop did not let this program take the clipboard
    USE_TOOLKIT,  // the toolkit's clipboard (wxTheClipboard) serves every type here
};

// Offers data under several types (MIME names) in one offer, as any GTK
// program's copy does. Only where the toolkit's clipboard cannot: wxGTK on
// Wayland hands GTK one type at a time, and each replaces the one before, so
// other programs would see only the last. On REFUSED, refusal says why in one
// line for the user.
ClipboardOffer OfferOnClipboard(const std::vector<std::string>& types, ClipboardBytes bytes, std::string* refusal);
