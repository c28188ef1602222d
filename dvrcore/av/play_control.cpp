/*
 * Holds the player task's procedures for playback layout, audio and the split-layout cursor.
 * change_single_pb first checks through next_frame_time that the channel has an I-frame within
 * PLAY_SINGLE_WINDOW seconds of the playback time. Only then does it rewrite the selected channel,
 * audio, active mask and class and flush the decoder. proc_cmd_mode_16ch steps the class on MODE
 * or channel keys, clears zoom, runs the audio set-up, reroutes channels and starts the black
 * period that applies the new class. proc_cmd_audio chooses the heard channel, and the cursor
 * procedures move cursor_ch within the split grid.
 */
#include "play_control.h"

#include <cstdio>
#include <cstring>

#include "hal_audio_micom.h"
#include "hal_codec_at2041_dec.h"
#include "hal_codec_at2041_vft.h"
#include "hal_skbd.h"
#include "main_mux_state.h"
#include "main_sysstat.h"
#include "mid_dbman_api.h"
#include "mid_fman_search.h"
#include "mid_util_channels.h"
#include "play_api.h"
#include "play_black_screen.h"
#include "play_stream.h"

namespace {

bool playing(const player_info* pi) {
  const uint32_t st = pi->state.load();
  // Playing means any state from PLAY_ST_PLAYING through PLAY_ST_FB inclusive.
  return st >= PLAY_ST_PLAYING && st <= PLAY_ST_FB;
}

bool valid_ch(int ch) { return ch >= 0 && ch < DVR_CHANNELS; }

bool in_playback_mode() { return getstat_op_mode() == OP_MODE_PLAYBACK; }

void audio_on(int ch) {
  audio_pb();
  audio_pb_channel(ch);
  skbd_send_state(SKBD_ITEM_AUDIO, 1);
}

void audio_off() {
  audio_mute(in_playback_mode() ? 1 : 0);
  skbd_send_state(SKBD_ITEM_AUDIO, 0);
}

// Number of channels of the search (entries before the first -1, at most 16).
int search_count(const player_info* pi) {
  int n = 0;
  while (n < DVR_CHANNELS && pi->enc_ch[n].load() >= 0) ++n;
  return n;
}

// A ".." component anywhere in the path.
bool has_dotdot(const char* p) {
  // Only a whole component counts: "a/../b" and ".." match, but "a..b" and "/..x" do not.
  for (const char* s = p; (s = std::strstr(s, "..")) != nullptr; s += 2) {
    const bool starts = s == p || s[-1] == '/';
    const bool ends = s[2] == 0 || s[2] == '/';
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

long next_frame_time(long t, int ch, int mode, const char* path, int play_mode) {
  if (!valid_ch(ch) || t < 0 || (mode != FORWARD_IFRAME && mode != BACKWARD_IFRAME)) return -1;
  const uint32_t mask = 1u << ch;
  dbkey key{};
  int found = 0;
  // On the disks, the stream file holding time t is looked up first, and its path scopes the
  // I-frame search.
  if (play_mode == static_cast<int>(PLAY_MODE_DISKS)) {
    search_query q{mask, 0, static_cast<uint32_t>(t)};
    stream_pos pos{};
    if (search_stream_by_time(&q, &pos) != 0) return -1;
    found = db_get_Iframe(mask, pos.path, static_cast<uint32_t>(t), 0, mode, 1, &key);
  } else if (play_mode == static_cast<int>(PLAY_MODE_BACKUP)) {
    // The same rule as the reader's: a path of the medium that fits its
    // 64-character buffer and climbs nowhere.
    if (!path || !path[0] || strnlen(path, 64) >= 64 || has_dotdot(path)) return -1;
    found = db_get_Iframe_file(mask, path, static_cast<uint32_t>(t), 0, mode, 1, &key);
  } else {
    return -1;
  }
  // Returns the key's seconds only when exactly one key was found.
  return found == 1 ? static_cast<long>(key.sec) : -1;
}

int change_single_pb(player_info* pi, int ch) {
  // Returns 0 with nothing changed when the search has one channel, the channel is invalid or not
  // in pb_chmsk, playback is being entered, or the channel is already selected.
  if (pi->ch_count.load() == 1 || !valid_ch(ch) || !(pi->pb_chmsk.load() & (1u << ch)) || getstat_pb_enter() == 1 ||
      ch == pi->sel_ch.load())
    return 0;
  const long prev = pi->prev_playtime.load();
  // Paused (0) and backward speeds search backward for the I-frame.
  const int mode = pi->speed.load() < 1 ? BACKWARD_IFRAME : FORWARD_IFRAME;
  char path[64] = "";
  const player_cmd& c = pi->cmd;
  if (c.play_mode == PLAY_MODE_BACKUP) play_backup_path(path, c.bu_path, c.bu_name);
  const long t = next_frame_time(prev, ch, mode, path, static_cast<int>(c.play_mode));
  // For example, with prev at 1000, a frame at 1020 is refused (20 > 16) and one at 990 is
  // accepted.
  if (t < 0 || t - prev > PLAY_SINGLE_WINDOW || prev - t > PLAY_SINGLE_WINDOW) {
    std::printf("[%s:%d]%s : there's no data ch[%d] at this time[%ld]!!!!!!!!\n", "play_control", __LINE__, __func__,
                ch, prev);
    return 0;
  }
  // Refused before anything changes: a half-made switch would leave the
  // channel shown alone without its data.
  const bool was_playing = playing(pi);
  const int32_t vft = static_cast<int32_t>(get_vftime());
  // A zero frame time while playing leaves no point to flush to, so the switch is refused before
  // any field changes.
  if (was_playing && !vft) {
    std::printf("[%s:%d]%s : no decoding data ch%d\n", "play_control", __LINE__, __func__, ch);
    return 0;
  }
  const uint32_t old_class = pi->play_layout.load();
  pi->audio = 1;
  pi->audio_ch = ch;
  pi->sel_ch = ch;
  pi->active_ch_mask = 1u << ch;
  pi->play_layout = 3;
  int r;
  // While playing, the decoder and the reader are flushed to the last decoded time. While paused,
  // -1 reports a switch from a split class and 1 a switch from a single-channel class.
  if (was_playing) {
    decoder_buffer_flush(static_cast<int>(pi->state.load()));
    appq_flush(pi, drm_tv{vft, 0}, PCMD_FLUSH);
    r = 1;
  } else {
    r = old_class <= 2 ? -1 : 1;
  }
  dec_screen_set(-1, -1, 1);
  return r;
}

int proc_cmd_mode_16ch(player_info* pi, int key) {
  wait_bstime();
  const uint32_t old_class = pi->play_layout.load();
  int r = 0;
  // Key 1 to 16 selects channel key-1; a refusal returns -1 before zoom, audio or the black period
  // are touched.
  if (key >= 1 && key <= DVR_CHANNELS) {
    r = change_single_pb(pi, key - 1);
    if (r == 0) return -1;
  } else if (key == PLAY_CTL_KEY_MODE) {
    switch (old_class) {
      case 0:
      case 1:
      // Tries each search channel in order until one can be shown alone; if every channel is
      // refused, nothing changed.
      case 2: {
        const int n = search_count(pi);
        int i = 0;
        for (; i < n; ++i) {
          r = change_single_pb(pi, pi->enc_ch[i].load());
          if (r != 0) break;
        }
        if (i == n) return -1;
        break;
      }
      case 3:
        pi->play_layout = 4;
        break;
      case 4:
        pi->play_layout = 6;
        break;
      case 6:
        pi->play_layout = 7;
        break;
      case 7:
        pi->play_layout = 8;
        break;
      case 8: {
        // Class 8 returns to the search's own class, kept in cmd.play_layout, and with several
        // channels makes all playback channels active again.
        pi->play_layout = pi->cmd.play_layout;
        if (pi->ch_count.load() > 1) {
          const int32_t old_sel = pi->sel_ch.load();
          const uint32_t old_mask = pi->active_ch_mask.load();
          pi->sel_ch = -1;
          pi->active_ch_mask = pi->pb_chmsk.load();
          if (pi->state.load() < PLAY_ST_PLAYING) {
            dec_screen_set(-1, -1, 1);
            r = -1;
          } else {
            const int32_t t = static_cast<int32_t>(get_vftime());
            // With no decoded time, the old class, selection and mask are put back, so MODE leaves
            // the screen unchanged.
            if (!t) {
              pi->play_layout = old_class;
              pi->sel_ch = old_sel;
              pi->active_ch_mask = old_mask;
              return -1;
            }
            // The OSD goes dark before the flush; the black period that follows turns it back on.
            if (play_hooks().osg_off) play_hooks().osg_off();
            decoder_buffer_flush(static_cast<int>(pi->state.load()));
            dec_screen_set(-1, -1, 1);
            appq_flush(pi, drm_tv{t, 0}, PCMD_FLUSH);
          }
        } else if (pi->state.load() < PLAY_ST_PLAYING) {
          r = -1;
        }
        break;
      }
      default:
        return -1;
    }
  } else {
    return -1;
  }
  // Zoom belongs to the single-channel class, so any class change switches it off first.
  if (pi->zoom.load()) {
    pi->zoom = 0;
    setstat_zoom(0);
    setstat_zoom_box(0);
    mux_set_zoom(0);
  }
  proc_cmd_audio(pi);
  av_channel(pi);
  // Audio and channels are routed before the black period applies the new class on its thread.
  black_screen_timer(pi->bs_q, PLAY_MODE_BLACK_MS);
  pi->zoom = 0;
  pi->cursor_mode = 0;
  pi->cursor_ch = -1;
  return r;
}

int proc_cmd_audio(player_info* pi) {
  const int32_t sel = pi->sel_ch.load();
  const bool cursor = pi->cursor_mode.load() == 1;
  const int32_t ch = cursor ? pi->cursor_ch.load() : sel;
  // Commands other than AUDIO route audio to the channel shown alone, or mute when sel_ch is -1.
  if (pi->cmd.code != cmd_audio) {
    if (sel != -1) {
      audio_on(sel);
      pi->audio = 1;
      // The channel heard is the one routed: a cursor left over from the
      // split layout must not name another channel to the reader.
      pi->audio_ch = sel;
    } else {
      audio_off();
      pi->audio = 0;
      pi->audio_ch = -1;
    }
    return 0;
  }
  // The AUDIO key.  A cursor on an empty tile names no channel either.
  if (!valid_ch(ch) || !pi->disp[ch].audio.load()) {
    skbd_send_state(SKBD_ITEM_AUDIO, 0);
    return 0;
  }
  // Moving the cursor onto another channel switches audio there instead of toggling it.
  if (cursor && pi->audio_ch.load() != ch) {
    audio_on(ch);
    pi->audio = 1;
    pi->audio_ch = ch;
    play_osd(1);
    return 0;
  }
  int32_t heard = ch;
  // Otherwise AUDIO toggles: muted turns on for ch, heard turns off and audio_ch becomes -1.
  if (!pi->audio.load()) {
    audio_on(ch);
    pi->audio = 1;
  } else {
    audio_off();
    pi->audio = 0;
    heard = -1;
  }
  pi->audio_ch = heard;
  play_osd(1);
  return 0;
}

int play_audio_setup(player_info* pi) { return proc_cmd_audio(pi); }

int proc_cmd_cursor(player_info* pi, int key) {
  // Outside the playback mode or the split classes the key is refused and nothing is redrawn.
  if (!in_playback_mode() || pi->play_layout.load() > 2) return -1;
  if (key >= PLAY_CTL_KEY_LEFT && key <= PLAY_CTL_KEY_DOWN) {
    if (pi->cursor_mode.load() == 1) player_move_cursor(pi, key);
  } else if (key == PLAY_CTL_KEY_ENTER) {
    const bool shown = pi->cursor_mode.load() == 1;
    pi->cursor_ch = -1;
    pi->cursor_mode = 0;
    // ENTER on a shown cursor hides it. On a hidden cursor it shows the cursor on the first search
    // channel with audio, or leaves it hidden when there is none.
    if (!shown) {
      const int n =
          static_cast<int>(pi->ch_count.load()) < DVR_CHANNELS ? static_cast<int>(pi->ch_count.load()) : DVR_CHANNELS;
      for (int i = 0; i < n; ++i) {
        const int32_t c = pi->enc_ch[i].load();
        if (valid_ch(c) && pi->disp[c].audio.load()) {
          pi->cursor_ch = c;
          pi->cursor_mode = 1;
          break;
        }
      }
    }
  } else {
    std::printf("[%s:%d]%s : Invalid Key input %d\n", "play_control", __LINE__, __func__, key);
  }
  // Waits for the black period before redrawing, so the cursor is not drawn under a blank OSD.
  wait_bstime();
  play_osd(1);
  return 0;
}

int player_move_cursor(player_info* pi, int key) {
  const uint32_t cls = pi->play_layout.load();
  if (cls > 2) {
    std::printf("[%s:%d]%s : Invalid display_mode %d!!!\n", "play_control", __LINE__, __func__, static_cast<int>(cls));
    return -1;
  }
  // Classes 0, 1 and 2 give grids 2, 3 and 4 tiles wide.
  const int width = static_cast<int>(cls) + 2;
  const int32_t cur = pi->cursor_ch.load();
  // When no entry matches the cursor, tile stays 16; its row (8, 5 or 4) lies outside every grid,
  // so every key is refused.
  int tile = DVR_CHANNELS;
  for (int i = 0; i < DVR_CHANNELS; ++i)
    if (pi->enc_ch[i].load() == cur) {
      tile = i;
      break;
    }
  int col = tile % width;
  int row = tile / width;
  switch (key) {
    case PLAY_CTL_KEY_LEFT:
      --col;
      break;
    case PLAY_CTL_KEY_RIGHT:
      ++col;
      break;
    case PLAY_CTL_KEY_UP:
      --row;
      break;
    case PLAY_CTL_KEY_DOWN:
      ++row;
      break;
    default:
      return -1;
  }
  // No wrap-around: in class 0, RIGHT from tile 1 gives column 2, outside the grid, and is
  // refused, while DOWN from tile 1 reaches tile 3.
  if (col < 0 || col >= width || row < 0 || row >= width) return -1;
  const int to = col + row * width;
  // Only tiles 0 to 3 are reachable: in class 1, DOWN from tile 0 reaches tile 3, but from tile 1
  // it would reach tile 4 and is refused.
  if (to >= 4) return -1;
  const int32_t c = pi->enc_ch[to].load();
  if (c >= 4) return -1;
  // An empty tile, with a negative entry, leaves the cursor at -1.
  pi->cursor_ch = c < 0 ? -1 : c;
  return 0;
}
