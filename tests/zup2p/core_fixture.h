// A fresh library state per test case, with the recording peer in place and
// the texts for the program captured in memory.
#pragma once

#include <gtest/gtest.h>

#include "recording_peer.h"
#include "zumsg_int.h"
#include "zup2p_int.h"

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zutest::RecordingPeer::current = &peer;
        zup2p_set_peer(&zutest::RecordingPeer::ops);
        Fresh("room1");
    }
    void TearDown() override
    {
        zumsg_set_app_output(nullptr);
        zup2p_set_peer(nullptr);
        zutest::RecordingPeer::current = nullptr;
    }
    // State as right after the start, with the given room, nothing recorded.
    void Fresh(const char* room, const char* home = "")
    {
        zup2p_store_room_id(room);
        zup2p_set_home(home);
        zup2p_set_cache_dir("");
        zup2p_init_state();
        zutest::CaptureAppTexts();
        peer.Clear();
    }
    std::string Tick()
    {
        peer.Clear();
        zup2p_tick();
        return peer.CallLine();
    }
    zutest::RecordingPeer peer;
    Zup2pState& z = g_sZup2p;
    NiceAgent* const someAgent = (NiceAgent*)&peer; // any non-null handle
};
