// Control interface of the codec driver against the simulated chips: load and
// unload, open, the ioctl codes, the command queue and the reply catcher.
#include <fcntl.h>

#include <cerrno>
#include <regex>

#include "codecdrv_fixture.h"
#include "plat_dev.h"
#include "plat_fs.h"
#include "sim_codec.h"

namespace {

// Start of an information line: kernel level 6, green colour, then the driver's file name.
const char kInfo[] = "<6>\033[32mat2041_multi.c:";
// Start of an error line: kernel level 3, bold red.
const char kErr[] = "<3>\033[1;31m";

// The first log line containing text, or "" when there is none. A failed expectation then prints
// the empty line instead of crashing.
std::string line_with(const std::string& text) {
  for (const auto& l : kshim_log())
    if (l.find(text) != std::string::npos) return l;
  return "";
}

}  // namespace

// The fixture has loaded the driver and opened /dev/at2041, so these counts are what one load
// takes for both chips together. Allocations are twice one chip's share.
TEST_F(codecdrv_test, LoadTakesWindowsBuffersAndInterruptsAndSaysSo) {
  kshim_usage u = kshim_usage_now();
  EXPECT_EQ(u.chrdevs, 1);
  EXPECT_EQ(u.irqs, 2);
  EXPECT_EQ(u.mappings, 2);
  EXPECT_EQ(u.allocations, 2 * (50 + 50 + 3));
  EXPECT_EQ(u.semaphores, 4);
  EXPECT_EQ(u.module_uses, 1);  // the fixture's open handle

  // Information lines: level 6, green, "file:line:function]", colour off.
  std::regex info("^<6>\033\\[32mat2041_multi\\.c:[0-9]+:at2041_init_module\\]\033\\[0m-----$");
  // The separator line must match exactly, down to the function name and the colour reset after
  // the closing bracket.
  EXPECT_TRUE(std::regex_match(line_with("-----"), info)) << line_with("-----");
  // Each of these load messages must begin with the information prefix; only the start of the line
  // is checked.
  for (const char* text :
       {" try init_module...", " at2041[0].base_addr : 0x", " at2041[1].base_addr : 0x",
        " at2041[0] registered IRQ : 2...", " at2041[1] registered IRQ : 3...", " at2041 driver loaded.."}) {
    std::string l = line_with(text);
    EXPECT_EQ(l.rfind(kInfo, 0), 0u) << text;
  }
  // The chips are not reset at load.
  EXPECT_EQ(chip0_->resets(), 0);
  EXPECT_EQ(dev(0).hdr_words, 4);
}

TEST_F(codecdrv_test, UnloadReleasesEverything) {
  // The handle is closed first so that module_uses is back at 0 before the unload.
  plat_close(fd_);
  fd_ = -1;
  EXPECT_TRUE(logged("the AT2041 Release!!! [0]"));
  EXPECT_EQ(kshim_usage_now().module_uses, 0);
  at2041_cleanup_module();
  kshim_usage u = kshim_usage_now();
  EXPECT_EQ(u.chrdevs, 0);
  EXPECT_EQ(u.irqs, 0);
  EXPECT_EQ(u.mappings, 0);
  EXPECT_EQ(u.allocations, 0);
  EXPECT_EQ(u.semaphores, 0);
  auto log = kshim_log();
  ASSERT_FALSE(log.empty());
  // The unload message must be the very last line, after everything has been released.
  EXPECT_EQ(log.back(), "at2041: at2041 unloaded");
  // With the module gone the node answers "no device".
  EXPECT_EQ(plat_open("/dev/at2041", O_RDWR), -1);
  EXPECT_EQ(errno, ENODEV);
  ASSERT_EQ(at2041_init_module(), 0);  // for the fixture's unload
}

// The failing unregister is injected. Every other resource must still be released, and both the
// failure and the unload are logged.
TEST_F(codecdrv_test, UnloadReleasesEverythingEvenWhenUnregisteringFails) {
  plat_close(fd_);
  fd_ = -1;
  kshim_faults f;
  f.unregister_chrdev_errno = KS_EINVAL;
  kshim_set_faults(f);
  at2041_cleanup_module();
  EXPECT_TRUE(logged("at2041: at2041 unregister failed"));
  EXPECT_TRUE(logged("at2041: at2041 unloaded"));
  kshim_usage u = kshim_usage_now();
  EXPECT_EQ(u.irqs, 0);
  EXPECT_EQ(u.mappings, 0);
  EXPECT_EQ(u.allocations, 0);
  EXPECT_EQ(u.semaphores, 0);
  // The test removes the character device itself, since the driver's unregister failed and left it
  // registered, so that the reload can register it again.
  ASSERT_EQ(ks_unregister_chrdev(AT2041_MAJOR, AT2041_NAME), 0);
  ASSERT_EQ(at2041_init_module(), 0);
}

// The fixture's module is unloaded first, so each case loads from nothing and must fail part way
// with nothing left taken.
TEST_F(codecdrv_test, FailedLoadStepsReportAndReleaseWhatWasTaken) {
  plat_close(fd_);
  fd_ = -1;
  at2041_cleanup_module();
  struct load_case {
    const char* what;
    kshim_faults faults;
    int rc;
    const char* message;
  };
  // Builds a kshim_faults with only the fields the lambda sets, so each case names its one fault
  // inline.
  auto faults = [](auto set) {
    kshim_faults f;
    set(f);
    return f;
  };
  // In each row, a *_fail_at of n fails the n-th call of that service, for example kmalloc_fail_at
  // = 1 fails the first kmalloc. irq_fail_line fails the request for that line.
  const load_case cases[] = {
      {"register", faults([](kshim_faults& f) { f.register_chrdev_errno = KS_EBUSY; }), -KS_EBUSY,
       " at2041 register failed"},
      {"first mux buffer", faults([](kshim_faults& f) { f.kmalloc_fail_at = 1; }), -KS_ENOMEM,
       " at2041[0] mux_buf kmalloc failed..."},
      {"size cell of chip 1", faults([](kshim_faults& f) { f.vmalloc_fail_at = 57; }), -KS_ENOMEM,
       " at2041[1] size_buf vmalloc failed..."},
      {"decoder buffer", faults([](kshim_faults& f) { f.kmalloc_fail_at = 52; }), -KS_ENOMEM,
       " at2041[0] demux_buf kmalloc failed..."},
      {"IRQ of chip 1", faults([](kshim_faults& f) { f.irq_fail_line = 3; }), -KS_EIO,
       "<3>at2041[1] cannot register IRQ 3"},
      {"window of chip 1", faults([](kshim_faults& f) { f.ioremap_fail_at = 2; }), -KS_ENOMEM,
       " at2041[1] ioremap failed..."},
      {"semaphore", faults([](kshim_faults& f) { f.sema_fail_at = 2; }), -KS_ENOMEM,
       " at2041[0] semaphore alloc failed..."},
  };
  // Each case starts with a clear log and only its own fault set. The load must return the case's
  // code, log its message, never claim success and leave every counter at zero.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kshim_log_clear();
    kshim_set_faults(c.faults);
    EXPECT_EQ(at2041_init_module(), c.rc);
    EXPECT_TRUE(logged(c.message));
    EXPECT_FALSE(logged(" at2041 driver loaded.."));
    kshim_usage u = kshim_usage_now();
    EXPECT_EQ(u.chrdevs, 0);
    EXPECT_EQ(u.irqs, 0);
    EXPECT_EQ(u.mappings, 0);
    EXPECT_EQ(u.allocations, 0);
    EXPECT_EQ(u.semaphores, 0);
  }
  // The IRQ message has no prefix.
  kshim_faults f;
  f.irq_fail_line = 2;
  kshim_set_faults(f);
  kshim_log_clear();
  EXPECT_EQ(at2041_init_module(), -KS_EIO);
  EXPECT_EQ(line_with("cannot register IRQ"), "<3>at2041[0] cannot register IRQ 2");
  // Faults are cleared before the final load, so the fixture finds a loaded driver at teardown.
  kshim_set_faults(kshim_faults{});
  ASSERT_EQ(at2041_init_module(), 0);
}

TEST_F(codecdrv_test, OpenServesMinorsZeroAndOneOnly) {
  // Extra nodes with the driver's major and minors 1 and 2, used to check which minors open
  // accepts.
  plat_dev_register("/dev/at2041_1", kshim_chrdev_node(AT2041_MAJOR), 1);
  plat_dev_register("/dev/at2041_2", kshim_chrdev_node(AT2041_MAJOR), 2);
  int fd1 = plat_open("/dev/at2041_1", O_RDWR);
  ASSERT_GE(fd1, 0);
  // Two uses: the fixture's handle plus this one.
  EXPECT_EQ(kshim_usage_now().module_uses, 2);
  uint16_t st = 0;
  EXPECT_EQ(plat_ioctl(fd1, AT2041_IOC_STATUS, &st), 0);
  EXPECT_EQ(st, AT2041_ST_HEALTHY);
  EXPECT_EQ(plat_close(fd1), 0);
  EXPECT_TRUE(logged("the AT2041 Release!!! [1]"));
  // Exactly that text, without a prefix.
  EXPECT_EQ(line_with("Release!!!"), "the AT2041 Release!!! [1]");

  // A refused open takes no module use; the count stays at the fixture's 1.
  EXPECT_EQ(plat_open("/dev/at2041_2", O_RDWR), -1);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_EQ(kshim_usage_now().module_uses, 1);
}

TEST_F(codecdrv_test, ControlCodesReachTheirRegisters) {
  uint16_t w = 2;
  EXPECT_EQ(ioc(AT2041_IOC_CTRL_A, &w), 0);
  w = 1;
  EXPECT_EQ(ioc(AT2041_IOC_CTRL_A, &w), 0);
  w = 0x55AA;
  EXPECT_EQ(ioc(AT2041_IOC_CTRL_B, &w), 0);
  // Every write is kept in the chip's log, in order, so the same control written twice shows
  // twice.
  EXPECT_EQ(chip0_->ctrl_a(), (std::vector<uint16_t>{2, 1}));
  EXPECT_EQ(chip0_->ctrl_b(), (std::vector<uint16_t>{0x55AA}));
  // The fixture's handle drives chip 0 only; chip 1 sees none of these writes.
  EXPECT_TRUE(chip1_->ctrl_a().empty());

  // The status register as it reads now.
  w = 0;
  EXPECT_EQ(ioc(AT2041_IOC_STATUS, &w), 0);
  EXPECT_EQ(w, 0x5540);
  // Posting a message without raising the line changes the status word read next, so STATUS reads
  // the register live each time.
  chip0_->post_message({0x1111}, false);
  EXPECT_EQ(ioc(AT2041_IOC_STATUS, &w), 0);
  EXPECT_EQ(w, 0x5440);

  // A boot word goes to the decoder port, upper half first.
  EXPECT_EQ(ioc_value(AT2041_IOC_BOOT_WORD, 0x12345678ul), 0);
  EXPECT_EQ(chip0_->decoder_port(), (std::vector<uint16_t>{0x1234, 0x5678}));
}

TEST_F(codecdrv_test, CodesWithoutEffectChangeNothing) {
  uint16_t w = 0x8005;
  ASSERT_EQ(ioc(AT2041_IOC_QUEUE_CMD, &w), 0);  // something to be left alone
  chip0_->clear_logs();
  // Each of these codes must answer 0 and leave the caller's word untouched. The chip logs and the
  // queue checked afterwards show that nothing was sent or dropped.
  for (unsigned long code : {1ul, 10ul, 11ul, 12ul, 13ul, 14ul, 15ul, 21ul, 32ul, 0x7011ul}) {
    SCOPED_TRACE(code);
    uint16_t sentinel = 0xBEEF;
    EXPECT_EQ(ioc(code, &sentinel), 0);
    EXPECT_EQ(sentinel, 0xBEEF);
  }
  EXPECT_EQ(ioc_value(0x20, 0), 0);
  EXPECT_TRUE(chip0_->command_port().empty());
  EXPECT_TRUE(chip0_->ctrl_a().empty());
  EXPECT_TRUE(chip0_->decoder_port().empty());
  // The word queued before the loop is still the only one held.
  EXPECT_EQ(dev(0).cmd_count, 1);
  EXPECT_EQ(dev(0).cmd_queue[0], 0x8005);
}

// Queued words stay in the driver until a flush. The flush sends them all in order, and the chip
// reads them as one command with six parameters. A second flush has nothing left to send.
TEST_F(codecdrv_test, QueuedWordsReachTheChipOnlyOnFlushInOrder) {
  const std::vector<uint16_t> words = {0xC011, 3, 7, 90, 265, 268, 855};
  for (uint16_t w : words) ASSERT_EQ(ioc(AT2041_IOC_QUEUE_CMD, &w), 0);
  EXPECT_TRUE(chip0_->command_port().empty());
  ASSERT_EQ(ioc_value(AT2041_IOC_FLUSH_CMD, 0), 0);
  EXPECT_EQ(chip0_->command_port(), words);
  ASSERT_EQ(chip0_->commands().size(), 1u);
  EXPECT_EQ(chip0_->commands()[0].params, (std::vector<uint16_t>{3, 7, 90, 265, 268, 855}));
  // The queue is empty after a flush.
  chip0_->clear_logs();
  ASSERT_EQ(ioc_value(AT2041_IOC_FLUSH_CMD, 0), 0);
  EXPECT_TRUE(chip0_->command_port().empty());
}

TEST_F(codecdrv_test, FullCommandQueueRefusesTheWord) {
  // Ten words fill the queue: 0x8001, 0x8003, ... 0x8013 (0x8001 + 2 * 9).
  for (uint16_t i = 0; i < 10; ++i) {
    uint16_t w = uint16_t(0x8001 + 2 * i);
    ASSERT_EQ(ioc(AT2041_IOC_QUEUE_CMD, &w), 0);
  }
  uint16_t extra = 0x80FF;
  // The eleventh word is refused with ENOSPC and not stored, so the flush sends exactly the first
  // ten.
  EXPECT_EQ(ioc(AT2041_IOC_QUEUE_CMD, &extra), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(logged("command queue full"));
  EXPECT_EQ(dev(0).cmd_count, 10);
  ASSERT_EQ(ioc_value(AT2041_IOC_FLUSH_CMD, 0), 0);
  auto sent = chip0_->command_port();
  ASSERT_EQ(sent.size(), 10u);
  EXPECT_EQ(sent.back(), 0x8013);
}

// A port that stays busy makes the flush give up with ETIMEDOUT, logging how many words were lost.
// The queue is emptied anyway, so the flush after the port frees sends nothing.
TEST_F(codecdrv_test, FlushGivesUpOnABusyPortAndEmptiesTheQueue) {
  chip0_->set_cmd_busy(true);
  uint16_t w = 0x8805;
  ASSERT_EQ(ioc(AT2041_IOC_QUEUE_CMD, &w), 0);
  w = 3;
  ASSERT_EQ(ioc(AT2041_IOC_QUEUE_CMD, &w), 0);
  EXPECT_EQ(ioc_value(AT2041_IOC_FLUSH_CMD, 0), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_TRUE(logged(" at2041[0] command port busy, 2 words not sent"));
  EXPECT_EQ(dev(0).cmd_count, 0);
  chip0_->set_cmd_busy(false);
  ASSERT_EQ(ioc_value(AT2041_IOC_FLUSH_CMD, 0), 0);
  EXPECT_TRUE(chip0_->command_port().empty());
}

// Each case first queues a word of known length (0x9022 for 2, 0x9026 for 5), then the case word.
// A listed word sets the length; any other keeps the previous one. at2041_reply_length gives its
// second argument back for unlisted words. For example, 0x9026 has group (0x9026 >> 11) & 0xF = 2
// and register (0x26 >> 1) & 0x3F = 19, which gives 5.
TEST_F(codecdrv_test, ReplyLengthFollowsGroupAndRegister) {
  struct length_case {
    uint16_t word;
    int len;
  };
  // group = bits 11-14, register = bits 1-6; -1: unchanged from before.
  const length_case cases[] = {
      {0x8060, 5},   // group 0, register 48
      {0x8002, 5},   // group 0, register 1
      {0xA002, 5},   // group 4, register 1
      {0x8004, 2},   // group 0, register 2
      {0x8006, 2},   // group 0, register 3
      {0xA004, 2},   // group 4, register 2
      {0xA006, 2},   // group 4, register 3
      {0x9022, 2},   // group 2, register 17
      {0x9026, 5},   // group 2, register 19
      {0xC860, 5},   // group 9, register 48
      {0x9024, -1},  // group 2, register 18
      {0xC802, -1},  // group 9, register 1
      {0xA060, -1},  // group 4, register 48
      {0x8008, -1},  // group 0, register 4
  };
  for (int prev : {2, 5}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.word);
      uint16_t first = prev == 2 ? 0x9022 : 0x9026;
      ASSERT_EQ(ioc(AT2041_IOC_QUEUE_CMD, &first), 0);
      uint16_t w = c.word;
      ASSERT_EQ(ioc(AT2041_IOC_QUEUE_CMD, &w), 0);
      EXPECT_EQ(dev(0).reply_len, c.len < 0 ? prev : c.len);
      EXPECT_EQ(dev(0).reply_code, c.word);
      EXPECT_EQ(dev(0).reply_armed, 1);
      EXPECT_EQ(at2041_reply_length(c.word, 77), c.len < 0 ? 77 : c.len);
      // Each pass ends with a flush, so the next case starts with an empty queue.
      ASSERT_EQ(ioc_value(AT2041_IOC_FLUSH_CMD, 0), 0);
    }
  }
}

// Only words with bit 0 clear arm the catcher, and any such word does, parameters included. 0x0180
// decodes to group 0, register 0, which is not in the table, so the length 5 set by 0x9026 stays.
TEST_F(codecdrv_test, EveryQueuedWordWithBitZeroClearArmsTheCatcher) {
  uint16_t w = 0x9026;
  ASSERT_EQ(ioc(AT2041_IOC_QUEUE_CMD, &w), 0);
  w = 0x9021;  // a setting: bit 0 set, no bookkeeping
  ASSERT_EQ(ioc(AT2041_IOC_QUEUE_CMD, &w), 0);
  EXPECT_EQ(dev(0).reply_code, 0x9026);
  w = 0x0180;  // its parameter, bit 0 clear: re-arms with itself
  ASSERT_EQ(ioc(AT2041_IOC_QUEUE_CMD, &w), 0);
  EXPECT_EQ(dev(0).reply_code, 0x0180);
  EXPECT_EQ(dev(0).reply_len, 5);  // not in the table: kept
}

// Three states of the fetch: nothing armed writes nothing; armed but unanswered writes 0 in word 0
// and stays armed; a finished reply is copied once and then disarmed.
TEST_F(codecdrv_test, ReplyFetchDeliversNothingThenNotYetThenTheReplyOnce) {
  uint16_t buf[10];
  auto fill = [&] {
    for (auto& b : buf) b = 0xBEEF;
  };
  // Nothing armed: the buffer is left alone.
  fill();
  ASSERT_EQ(ioc(AT2041_IOC_GET_REPLY, buf), 0);
  EXPECT_EQ(buf[0], 0xBEEF);

  // Armed, not answered: word 0 is 0, and it stays armed.
  uint16_t q = 0x9026;
  ASSERT_EQ(ioc(AT2041_IOC_QUEUE_CMD, &q), 0);
  for (int i = 0; i < 2; ++i) {
    fill();
    ASSERT_EQ(ioc(AT2041_IOC_GET_REPLY, buf), 0);
    EXPECT_EQ(buf[0], 0);
  }

  // The answer: the code and four words, delivered once.
  chip0_->post_message({0x9026, 1, 2, 3, 4});
  // The reply is caught on the interrupt path, apart from this thread, so the test waits for
  // reply_done instead of fetching at once.
  ASSERT_TRUE(wait_for([] { return dev(0).reply_done == 1; }));
  fill();
  ASSERT_EQ(ioc(AT2041_IOC_GET_REPLY, buf), 0);
  EXPECT_EQ(buf[0], 0x9026);
  EXPECT_EQ(buf[1], 1);
  EXPECT_EQ(buf[4], 4);
  // Word 5, past the code and four reply words, is written as 0.
  EXPECT_EQ(buf[5], 0);
  fill();
  ASSERT_EQ(ioc(AT2041_IOC_GET_REPLY, buf), 0);
  EXPECT_EQ(buf[0], 0xBEEF);
  // Taking the reply sent 0x8003 to the chip's command port.
  EXPECT_EQ(chip0_->command_port().back(), 0x8003);

  // A two-word reply leaves the later words of the earlier one.
  q = 0x9022;
  ASSERT_EQ(ioc(AT2041_IOC_QUEUE_CMD, &q), 0);
  chip0_->post_message({0x9022, 7, 8, 9, 10});
  ASSERT_TRUE(wait_for([] { return dev(0).reply_done == 1; }));
  ASSERT_EQ(ioc(AT2041_IOC_GET_REPLY, buf), 0);
  // A two-word reply overwrites only the code and the first word; words 2-4 still hold 2, 3, 4
  // from the earlier reply.
  EXPECT_EQ((std::vector<uint16_t>(buf, buf + 5)), (std::vector<uint16_t>{0x9022, 7, 2, 3, 4}));
}

TEST_F(codecdrv_test, IncompleteReplyKeepsAnsweringNotYet) {
  uint16_t q = 0x9026;
  ASSERT_EQ(ioc(AT2041_IOC_QUEUE_CMD, &q), 0);
  // Only two of the five expected words are posted. The wait is on the driver's log line for the
  // missing word, after which the fetch must still say not yet.
  chip0_->post_message({0x9026, 1});
  ASSERT_TRUE(wait_for([] { return logged("at2401[0] It can't read tx2 register"); }));
  uint16_t buf[10] = {};
  ASSERT_EQ(ioc(AT2041_IOC_GET_REPLY, buf), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(dev(0).reply_armed, 1);
}

TEST_F(codecdrv_test, QueriesSentThroughTheQueueAreAnsweredByTheChip) {
  send({0x9022});
  ASSERT_TRUE(wait_for([] { return dev(0).reply_done == 1; }));
  uint16_t buf[10] = {};
  ASSERT_EQ(ioc(AT2041_IOC_GET_REPLY, buf), 0);
  EXPECT_EQ(buf[0], 0x9022);
  // Bit 0 of the first reply word is the flag the chip clears once its decoder flush has finished.
  EXPECT_EQ(buf[1] & 1, 0);  // the decoder flush has finished
}

// The ready check must answer 0 both when no message arrives and when the wrong word does, each
// with its own log line. Only after a boot does it answer 1.
TEST_F(codecdrv_test, ReadyCheckAnswersOneOnlyForTheReadyWord) {
  // Not booted: no message within 1000 polls.
  uint16_t ready = 0xFFFF;
  ASSERT_EQ(ioc(AT2041_IOC_READY, &ready), 0);
  EXPECT_EQ(ready, 0);
  EXPECT_EQ(line_with("ERROR !!!"), "ERROR !!!");

  // A wrong word.
  chip0_->post_message({0x1234}, false);
  ready = 0xFFFF;
  ASSERT_EQ(ioc(AT2041_IOC_READY, &ready), 0);
  EXPECT_EQ(ready, 0);
  EXPECT_NE(kshim_log_text().find("\n!!! the AT2041 Ready Error !!!\n"), std::string::npos);

  // Booted: the ready word is taken and acknowledged.
  kshim_log_clear();
  chip0_->clear_logs();
  EXPECT_EQ(boot(), 1) << kshim_log_text();
  EXPECT_TRUE(chip0_->booted());
  // The boot image is 32 words, starting with the magic split into its upper and lower halves.
  EXPECT_EQ(chip0_->boot_image().size(), 32u);
  EXPECT_EQ(chip0_->boot_image()[0], SIM_AT2041_BOOT_MAGIC >> 16);
  EXPECT_EQ(chip0_->boot_image()[1], SIM_AT2041_BOOT_MAGIC & 0xFFFF);
  // After the ready word is taken, the only command word sent is 0x8003.
  EXPECT_EQ(chip0_->command_port(), (std::vector<uint16_t>{0x8003}));
  EXPECT_TRUE(logged(" reset ok"));

  // A chip that does not come up after its image.
  chip0_->set_boot_fails(true);
  EXPECT_EQ(boot(), 0);
}

// Chips taken out while they still raised their line (a free-running
// encoder) leave no raise for the next driver: its handler would read the
// next chip's ready word before the ready check could.
TEST_F(codecdrv_test, ARaiseOfRemovedChipsDoesNotReachTheNextDriver) {
  // Handle, chips and driver are all taken down before the raise, so no handler is left to consume
  // it.
  plat_close(fd_);
  fd_ = -1;
  chip0_.reset();
  chip1_.reset();
  sim_codec_remove();
  kshim_raise_irq(at2041_irq[0]);  // after the driver let the line go
  EXPECT_TRUE(kshim_irq_pending(at2041_irq[0]));
  // Installing anew must drop the stale raise; otherwise the new driver's handler would take chip
  // 0's ready word, and the boot below would fail.
  ASSERT_EQ(sim_codec_install(), 0);
  EXPECT_FALSE(kshim_irq_pending(at2041_irq[0]));
  chip0_ = sim_codec_chip(0);
  chip1_ = sim_codec_chip(1);
  fd_ = plat_open("/dev/at2041", O_RDWR);
  ASSERT_GE(fd_, 0);
  EXPECT_EQ(boot(), 1) << kshim_log_text();
}

TEST_F(codecdrv_test, ReinitResetsBothChipsAndTheRings) {
  // The ring indices are set to non-zero values first, so the check after the reinit can see them
  // reset.
  masked([] {
    at2041_dev[0].mux_rd = 7;
    at2041_dev[1].demux_wr = 2;
    at2041_dev[1].demux_wrap = 1;
  });
  uint16_t w = 0;
  ASSERT_EQ(ioc(AT2041_IOC_INIT_CHIP, &w), 0);
  EXPECT_EQ(chip0_->resets(), 1);
  EXPECT_EQ(chip1_->resets(), 1);
  EXPECT_EQ(dev(0).mux_rd, 0);
  EXPECT_EQ(dev(1).demux_wr, 0);
  EXPECT_EQ(dev(1).demux_wrap, 0);
  EXPECT_EQ(line_with(" reset ok").rfind(kInfo, 0), 0u);
  EXPECT_FALSE(logged("reset error"));
}

// With chip 1 stuck, the reinit makes ten attempts, resetting both chips each time, but logs the
// status of chip 1 only. The ioctl still answers 0, and the final error line names the failing
// chip.
TEST_F(codecdrv_test, ReinitTriesTenTimesWhenAChipStaysDown) {
  chip1_->set_stuck(true);
  uint16_t w = 0;
  ASSERT_EQ(ioc(AT2041_IOC_INIT_CHIP, &w), 0);  // still 0
  EXPECT_EQ(chip1_->resets(), 10);
  EXPECT_EQ(chip0_->resets(), 10);
  EXPECT_EQ(count_logged(" status[1] : 0x100"), 10);
  EXPECT_EQ(count_logged(" status[0]"), 0);
  std::string l = line_with(" reset error");
  EXPECT_EQ(l.rfind(kErr, 0), 0u);
  EXPECT_NE(l.find("at2041_init_chip:"), std::string::npos);
  // " reset error 1" is 14 characters, so the line must end with exactly that text.
  EXPECT_EQ(l.substr(l.size() - 14), " reset error 1");
}

TEST_F(codecdrv_test, CopyFaultsAreReportedNotIgnored) {
  // A null pointer faults for every code that reads or stores a word.
  for (unsigned long code : {2ul, 3ul, 4ul, 5ul, 7ul, 16ul, 18ul, 20ul}) {
    SCOPED_TRACE(code);
    if (code == 16) {
      uint16_t q = 0x9022;
      ASSERT_EQ(ioc(AT2041_IOC_QUEUE_CMD, &q), 0);
    }
    EXPECT_EQ(plat_ioctl(fd_, code, static_cast<void*>(nullptr)), -1);
    EXPECT_EQ(errno, EFAULT);
    if (code == 16) {
      ASSERT_EQ(ioc_value(AT2041_IOC_FLUSH_CMD, 0), 0);
    }
  }
  // An injected fault on the copy of a finished reply keeps it for a retry.
  uint16_t q = 0x9026;
  ASSERT_EQ(ioc(AT2041_IOC_QUEUE_CMD, &q), 0);
  chip0_->post_message({0x9026, 1, 2, 3, 4});
  ASSERT_TRUE(wait_for([] { return dev(0).reply_done == 1; }));
  kshim_faults f;
  // Only the first copy fails. The finished reply stays held, and the second fetch delivers it
  // with its code intact.
  f.copy_fail_at = 1;
  kshim_set_faults(f);
  uint16_t buf[10] = {};
  EXPECT_EQ(ioc(AT2041_IOC_GET_REPLY, buf), -1);
  EXPECT_EQ(errno, EFAULT);
  ASSERT_EQ(ioc(AT2041_IOC_GET_REPLY, buf), 0);
  EXPECT_EQ(buf[0], 0x9026);
}
