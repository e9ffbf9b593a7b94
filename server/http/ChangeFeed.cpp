/*
 * Turns the stored change log into server-sent events on one thread. Each round admits waiting
 * subscribers, sends new changes to the live ones, replays older changes to those catching up,
 * then does timed upkeep. head_ marks how far live delivery has come, and a stream's position how
 * far that stream has; comparing both with a change's seq decides who still needs it. Other
 * threads hand over work through joining_ and the flags under mutex_, while streams_ belongs to
 * the feed thread until stop() has joined it.
 */
#include "server/http/ChangeFeed.h"

#include "server/http/LogText.h"
#include "server/http/RecordJson.h"
#include "server/log/ServerLog.h"

#include <algorithm>

namespace quillora::server {

using storage::StoredChange;
using Clock = std::chrono::steady_clock;

namespace {

// Both the longest wait between rounds and the shortest gap between two keep-alive and session
// checks.
constexpr std::chrono::seconds roundEvery{1};
constexpr std::chrono::minutes trimEvery{1};

const char* eventName(StoredChange::Operation operation)
{
    switch (operation) {
    case StoredChange::Operation::Created:
        return "created";
    case StoredChange::Operation::Updated:
        return "updated";
    case StoredChange::Operation::Deleted:
        break;
    }
    return "deleted";
}

// Compact JSON escapes line breaks inside strings, so the result stays on one line, as a single
// SSE data field needs.
std::string dumped(const nlohmann::json& json)
{
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string readyText(std::int64_t head)
{
    return "event: ready\ndata: {\"head\":" + std::to_string(head) + "}\n\n";
}

} // namespace

// lastTrim_ is set one interval back so that the first completed round trims at once. The listener
// and the thread come last because both use the members set before them.
ChangeFeed::ChangeFeed(storage::Storage& storage, const AccessRules& rules,
                       const ServerConfig& config)
    : storage_(storage), rules_(rules), config_(config), lastKeepAlive_(Clock::now()),
      lastTrim_(Clock::now() - trimEvery)
{
    // Subscribers without Last-Event-ID start here: changes committed before the server
    // started are history, not news.
    storage_.read([this](storage::StorageReader& reader) { head_ = reader.changeLogSpan().head; });
    storage_.setChangeListener([this] { wake(); });
    thread_ = std::thread([this] { run(); });
}

// Destroying a std::thread that is still joinable terminates the process, so the join in stop()
// must have happened by the end of this body.
ChangeFeed::~ChangeFeed()
{
    stop();
}

// Only queues the stream. The feed thread looks up its starting point in a later round, so the
// calling thread makes no database read here.
std::shared_ptr<EventStream> ChangeFeed::subscribe(const Caller& caller,
                                                   const std::string& sessionHash,
                                                   std::optional<std::int64_t> lastEventId)
{
    auto stream =
        std::make_shared<EventStream>(caller, sessionHash, lastEventId, config_.eventBufferBytes);
    {
        const std::lock_guard lock(mutex_);
        joining_.push_back(stream);
        // Set under the lock that the waiting thread holds while it tests its condition, so the
        // wake-up cannot fall between that test and the wait.
        wakeWanted_ = true;
    }
    ++subscriberCount_;
    woken_.notify_one();
    return stream;
}

void ChangeFeed::wake()
{
    {
        const std::lock_guard lock(mutex_);
        wakeWanted_ = true;
    }
    woken_.notify_one();
}

// Must not run on the feed thread, which cannot join itself. A second call finds no joinable
// thread and empty lists.
void ChangeFeed::stop()
{
    storage_.setChangeListener(nullptr);
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    woken_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
    // With the thread joined, nothing else in the feed uses streams_, so no lock is needed.
    for (const auto& stream : streams_) {
        stream->close();
    }
    streams_.clear();
    joining_.clear();
}

void ChangeFeed::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // A time-out also leads to a round: that is how changes nobody signalled are found and how
        // the timed work runs.
        woken_.wait_for(lock, roundEvery, [this] { return stopping_ || wakeWanted_; });
        if (stopping_) {
            return;
        }
        // Cleared before the round, not after: a commit that arrives while the round runs sets it
        // again, and the next wait returns at once.
        wakeWanted_ = false;
        // The round reads the database, which must not hold up subscribe() or wake(); admit() also
        // locks mutex_ itself and would deadlock if it were still held.
        lock.unlock();
        try {
            round();
        } catch (const std::exception& error) {
            // The store did not answer (a time-out, a lost connection): the next round
            // tries again from where this one got, so nothing is skipped.
            ServerLog::error("the change stream could not read the log: " +
                             LogText::printable(error.what()));
        }
        lock.lock();
    }
}

// Fan-out comes before replay so that head_ is fresh when replays measure themselves against it.
// An exception from any step skips the rest until the next round.
void ChangeFeed::round()
{
    admit();
    fanOut();
    for (const auto& stream : streams_) {
        if (!stream->isLive && stream->hasRoom()) {
            replay(*stream);
        }
    }
    tick(Clock::now());
}

void ChangeFeed::admit()
{
    std::vector<std::shared_ptr<EventStream>> joining;
    {
        const std::lock_guard lock(mutex_);
        joining.swap(joining_);
    }
    for (auto next = joining.begin(); next != joining.end(); ++next) {
        try {
            start(**next);
        } catch (...) {
            // The store did not answer: those not started yet wait for the next round.
            const std::lock_guard lock(mutex_);
            // The stream that failed and those behind it go back ahead of newer arrivals, keeping
            // their order. With A, B and C queued and a failure at B, A is already in streams_
            // while B and C wait again.
            joining_.insert(joining_.begin(), std::make_move_iterator(next),
                            std::make_move_iterator(joining.end()));
            throw;
        }
        streams_.push_back(std::move(*next));
    }
    const auto gone = std::remove_if(streams_.begin(), streams_.end(),
                                     [](const auto& stream) { return stream->isClosed(); });
    // Counted before the erase, while the distance from gone to the end is still the number of
    // closed streams.
    subscriberCount_ -= static_cast<std::size_t>(streams_.end() - gone);
    streams_.erase(gone, streams_.end());
}

void ChangeFeed::start(EventStream& stream)
{
    stream.lastSentAt = Clock::now();
    storage::ChangeLogSpan span;
    storage_.read([&](storage::StorageReader& reader) { span = reader.changeLogSpan(); });
    const auto after = stream.lastEventId();
    if (!after) {
        // What the store held as it subscribed is history to it, even what this feed has
        // not handed to the live subscribers yet.
        stream.position = span.head;
        // If head_ is 40 and the log's head 43, the stream goes live at 43: the next fan-out reads
        // 41 to 43 for the others, and deliver() skips them for this one.
        goLive(stream);
        return;
    }
    // Older than the log keeps, or from another store: what it shows cannot be brought up
    // to date by events, only reloaded.
    if (*after < span.trimmedThrough || *after > span.head) {
        sendTo(stream, "id: " + std::to_string(head_) + "\nevent: resync\ndata: {}\n\n");
        goLive(stream);
        return;
    }
    stream.position = *after;
    // A replay held back for want of room goes on once the connection has taken some.
    stream.onDrained([this] { wake(); });
}

// Ends the catching-up phase. The position never moves back, and it is settled before the ready
// event reports it. The drain callback is dropped because fan-out no longer waits for room.
void ChangeFeed::goLive(EventStream& stream)
{
    stream.position = std::max(stream.position, head_.load());
    stream.isLive = true;
    stream.onDrained(nullptr);
    sendTo(stream, readyText(stream.position));
}

void ChangeFeed::fanOut()
{
    for (bool more = true; more;) {
        storage_.read([&](storage::StorageReader& reader) {
            const CurrentReader::Use use(current_, reader);
            if (std::none_of(streams_.begin(), streams_.end(),
                             [](const auto& stream) { return stream->isLive; })) {
                // Nobody to tell: the head moves on without reading what it passes.
                head_ = std::max(head_.load(), reader.changeLogSpan().head);
                more = false;
                return;
            }
            // A page may be cut short by its byte limit, so only an empty one ends the loop. If
            // the count alone limits pages, 600 waiting changes are read as 256, 256 and 88, then
            // a fourth read finds none.
            const Changes changes = reader.findChanges(head_, pageSize, pageBytes);
            more = !changes.empty();
            if (changes.empty()) {
                return;
            }
            TextCache cache;
            for (const auto& stream : streams_) {
                if (stream->isLive) {
                    deliver(*stream, changes, cache);
                }
            }
            // Moved only once the whole page is delivered. If delivery throws, the page is read
            // again, and streams that already had it skip it by their position.
            head_ = changes.back().seq;
        });
    }
}

// Each page is a read of its own, and room is tested again between pages, so a slow client pauses
// here until its drain callback wakes the feed.
void ChangeFeed::replay(EventStream& stream)
{
    while (!stream.isLive && stream.hasRoom() && !stream.isClosed()) {
        bool trimmed = false;
        storage_.read([&](storage::StorageReader& reader) {
            const CurrentReader::Use use(current_, reader);
            trimmed = reader.changeLogSpan().trimmedThrough > stream.position;
            Changes changes = reader.findChanges(stream.position, pageSize, pageBytes);
            // From position 10 with head_ at 500 and pages of 256 consecutive changes, the first
            // page ends at 266 and the second at 522. That one has caught up: 501 to 522 are
            // dropped here and come with the next fan-out.
            const bool caughtUp = changes.empty() || changes.back().seq >= head_;
            // What live subscribers have not had yet comes with theirs.
            changes.erase(std::remove_if(changes.begin(), changes.end(),
                                         [&](const StoredChange& c) { return c.seq > head_; }),
                          changes.end());
            // deliver() takes the last change of the page to set the position, so it must not be
            // given an empty one.
            if (!trimmed && !changes.empty()) {
                TextCache cache;
                deliver(stream, changes, cache);
            }
            if (!trimmed && caughtUp) {
                goLive(stream);
            }
        });
        if (trimmed) {
            // The log was trimmed past it while it caught up.
            sendTo(stream, "id: " + std::to_string(head_) + "\nevent: resync\ndata: {}\n\n");
            goLive(stream);
        }
    }
}

void ChangeFeed::deliver(EventStream& stream, const Changes& changes, TextCache& cache)
{
    for (const StoredChange& change : changes) {
        // Checked over the whole page before anything is judged, so that one change affecting the
        // rights makes all of the page use freshly looked-up ones.
        if (stream.access && change.seq > stream.position && !stream.access->keepsThrough(change)) {
            stream.access.reset();
        }
    }
    if (!stream.access) {
        // Built on current_, not on the reader of this read, because the rights are kept after the
        // read ends and may look up more in a later one.
        stream.access = rules_.forCaller(stream.caller(), current_);
    }
    CallerAccess& access = *stream.access;
    std::string text;
    for (const StoredChange& change : changes) {
        if (change.seq <= stream.position) {
            continue;
        }
        auto shown = access.visible(change.record, CallerAccess::Scope::EachRecord);
        if (!shown) {
            continue;
        }
        // The rules only ever leave keys out: a record shown with all of its keys is the
        // one every such subscriber gets, and its text is made once.
        if (shown->data.size() == change.record.data.size()) {
            // An empty entry means not made yet, since eventText() never returns an empty string.
            auto& shared = cache[change.seq];
            if (shared.empty()) {
                shared = eventText(change, *shown);
            }
            text += shared;
        } else {
            text += eventText(change, *shown);
        }
    }
    // Moves past hidden changes too, so that they are not judged again for this stream.
    stream.position = std::max(stream.position, changes.back().seq);
    if (!text.empty()) {
        sendTo(stream, text);
    }
}

// Commits can start many rounds a second, so the upkeep goes by elapsed time, not by the number of
// rounds.
void ChangeFeed::tick(Clock::time_point now)
{
    if (now - lastKeepAlive_ >= roundEvery) {
        lastKeepAlive_ = now;
        checkSessions();
        for (const auto& stream : streams_) {
            if (now - stream->lastSentAt >= config_.eventKeepAlive) {
                sendTo(*stream, ": keep-alive\n\n");
            }
        }
    }
    if (now - lastTrim_ >= trimEvery) {
        lastTrim_ = now;
        trim();
    }
}

void ChangeFeed::checkSessions()
{
    // Besides saving a read, this keeps the modulo below from dividing by zero.
    if (streams_.empty()) {
        return;
    }
    storage_.read([this](storage::StorageReader& reader) {
        for (std::size_t checked = 0; checked < std::min(sessionsPerRound, streams_.size());
             ++checked) {
            // Goes on where the last check stopped and wraps round: 600 streams are covered in
            // three checks. The modulo also brings the index back into range after streams_ has
            // shrunk.
            nextSessionCheck_ = (nextSessionCheck_ + 1) % streams_.size();
            EventStream& stream = *streams_[nextSessionCheck_];
            const auto session = reader.findSession(stream.sessionHash());
            if (!session || session->userId != stream.caller().userId) {
                stream.cutOff();
            }
        }
    });
}

void ChangeFeed::trim()
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Wall-clock milliseconds since the epoch: a maximum age of one hour gives now minus
    // 3,600,000.
    const std::int64_t madeBefore =
        now -
        std::chrono::duration_cast<std::chrono::milliseconds>(config_.changeLogMaxAge).count();
    const std::int64_t keep = config_.changeLogMaxChanges;
    try {
        // The limits are captured by value, so the write does not depend on this call's locals. A
        // failure reported to the callback is only logged; the next trim comes a minute later.
        storage_.submitWrite(
            [madeBefore, keep](storage::StorageWriter& writer) {
                writer.trimChanges(madeBefore, keep);
            },
            [](std::exception_ptr failure) {
                if (failure) {
                    ServerLog::error("trimming the change log failed; it is tried again");
                }
            });
    } catch (const std::exception&) {
        // The store is shutting down.
    }
}

void ChangeFeed::sendTo(EventStream& stream, const std::string& text)
{
    stream.send(text);
    stream.lastSentAt = Clock::now();
}

// The id line is what a client sends back as Last-Event-ID to resume, and the blank line ends the
// event. A deletion carries only kind and id; otherwise the record is the version this subscriber
// may see.
std::string ChangeFeed::eventText(const StoredChange& change, const storage::StoredRecord& shown)
{
    nlohmann::json data = {{"kind", change.record.kind}, {"id", change.record.id}};
    if (change.operation != StoredChange::Operation::Deleted) {
        data["record"] = RecordJson::toJson(shown);
    }
    return "id: " + std::to_string(change.seq) + "\nevent: " + eventName(change.operation) +
           "\ndata: " + dumped(data) + "\n\n";
}

} // namespace quillora::server
