// Shared by the QR tests: render a symbol as a PNG and read it back with
// zbarimg.
#pragma once

#include <string>

#include "QrEncoder.h"

// Writes the symbol of `qr` (quiet zone of 4 modules, `scale` pixels a module)
// to `path`; true when written.
bool WriteSymbolPng(const QrEncoder& qr, const std::string& path, int scale = 3);

// The text zbarimg reads from the image at `path` (one symbol expected); `ok`
// false when zbarimg found nothing.  binary: the symbol's bytes exactly as
// encoded; otherwise zbar's UTF-8 reading of them (Kanji converted), with
// its line feed removed.
std::string DecodeWithZbar(const std::string& path, bool* ok, bool binary = true);

// A fresh folder for this test's files.
std::string TestFolder();
