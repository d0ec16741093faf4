// Test seam of the request builders: with a sink installed, builders hand
// each finished request to it (builder name, text) instead of sending it.
#pragma once

using ZuReqSink = void (*)(const char* builder, const char* text);
void zureq_set_sink(ZuReqSink sink);
