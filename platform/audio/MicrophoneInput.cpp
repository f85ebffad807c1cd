/*
 * Opens the default microphone on a thread of its own and turns what the audio source writes into
 * buffers for the handler. start() creates the thread and the sink, queues the opening there and
 * waits for its outcome with a time limit. The two threads settle the result through a shared
 * Opening, so either may finish first. stop() takes the sink and then the thread down again, and
 * also runs before each start and on destruction.
 */
#include "platform/audio/MicrophoneInput.h"

#include "platform/logging/Logging.h"

#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmora {

namespace {

// Raised by the thread that gives up waiting and lowered by the abandoned opening on its own
// thread, hence atomic.
std::atomic<int> leftBehind { 0 };

} // namespace

// One opening of the source, shared between the thread that waits for it and the microphone's
// thread that does it.
struct MicrophoneInput::Opening {
    // Guards the fields below. The shared pointer to this struct lets a late opening use it after
    // start() has returned.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    QAudio::Error error = QAudio::NoError;
};

// Takes what the audio source writes and hands it on as buffers, on the source's thread.
class MicrophoneInput::Sink final : public QIODevice {
public:
    Sink(BufferHandler handler, QAudioFormat format)
        : m_handler(std::move(handler))
        , m_format(format)
    {
    }

    QAudioSource* source = nullptr;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override
    {
        // The bytes are copied, so a buffer may outlive this call. Returning the full length tells
        // the source that everything was taken.
        if (length > 0)
            m_handler(QAudioBuffer(QByteArray(data, length), m_format));
        return length;
    }

private:
    BufferHandler m_handler;
    QAudioFormat m_format;
};

// The device is chosen here once; a later change of the system's default is not followed by this
// object.
MicrophoneInput::MicrophoneInput()
    : m_device(QMediaDevices::defaultAudioInput())
{
    if (m_device.isNull())
        return;
    QAudioFormat wanted;
    wanted.setSampleRate(16000);
    wanted.setChannelCount(1);
    for (auto sampleFormat : { QAudioFormat::Int16, QAudioFormat::Float }) {
        wanted.setSampleFormat(sampleFormat);
        if (m_device.isFormatSupported(wanted)) {
            m_format = wanted;
            return;
        }
    }
    m_format = m_device.preferredFormat();
}

MicrophoneInput::~MicrophoneInput()
{
    stop();
}

bool MicrophoneInput::anyDeviceListed()
{
    return !QMediaDevices::audioInputs().isEmpty();
}

QAudioFormat MicrophoneInput::format() const
{
    return m_format;
}

AudioInput::StartResult MicrophoneInput::start(BufferHandler handler)
{
    stop();
    if (m_device.isNull() || !m_format.isValid())
        return StartResult::failure(AudioInputFailure::NoDevice, QStringLiteral("no microphone is available"));
    // A device the server no longer lists (unplugged since) would never open.
    if (!QMediaDevices::audioInputs().contains(m_device))
        return StartResult::failure(AudioInputFailure::NoDevice,
            QStringLiteral("the microphone \"%1\" is no longer there").arg(m_device.description()));

    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("microphone"));
    m_thread->start();
    m_sink = new Sink(std::move(handler), m_format);
    m_sink->moveToThread(m_thread.get());
    const auto opening = std::make_shared<Opening>();
    // Only copies and the sink pointer are captured, not `this`, because an abandoned opening can
    // outlast the MicrophoneInput.
    QMetaObject::invokeMethod(
        m_sink,
        [sink = m_sink, device = m_device, format = m_format, opening] {
            sink->open(QIODevice::WriteOnly);
            // Created here so that it belongs to the microphone's thread; as a child of the sink
            // it is deleted with it.
            sink->source = new QAudioSource(device, format, sink);
            sink->source->start(sink);
            // Locked only after the source's start() has returned. Held during that call, the lock
            // would keep wait_for() from returning at its time limit.
            std::lock_guard lock(opening->mutex);
            opening->finished = true;
            opening->error = sink->source->error();
            if (opening->abandoned) {
                // Nobody waits for this microphone any more: close it and end its thread.
                sink->source->stop();
                delete sink;
                QThread::currentThread()->quit();
                --leftBehind;
            }
            opening->done.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(opening->mutex);
    // The predicate covers an opening that finished before the wait began, as well as spurious
    // wake-ups.
    if (!opening->done.wait_for(lock, std::chrono::seconds(openSeconds), [&opening] { return opening->finished; })) {
        // Set while the lock is held, so the opening either finished in time or sees this flag and
        // cleans up after itself.
        opening->abandoned = true;
        ++leftBehind;
        // Released because destroying a QThread that still runs aborts the program; it now deletes
        // itself once finished. With m_thread empty, stop() has nothing to do.
        QThread* thread = m_thread.release();
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        m_sink = nullptr;
        const QString detail = QStringLiteral("the sound server did not answer within %1 s when the microphone "
                                              "\"%2\" was opened")
                                   .arg(openSeconds)
                                   .arg(m_device.description());
        qCWarning(lcSpeech).noquote() << "microphone:" << detail;
        return StartResult::failure(AudioInputFailure::Refused, detail);
    }
    const QAudio::Error error = opening->error;
    lock.unlock();
    if (error == QAudio::NoError)
        return StartResult();
    const QString detail = QStringLiteral("the sound server did not open the microphone \"%1\" (audio error %2)")
                               .arg(m_device.description())
                               .arg(int(error));
    qCWarning(lcSpeech).noquote() << "microphone:" << detail;
    // A failed opening still leaves a running thread and a sink, which are removed here.
    stop();
    return StartResult::failure(AudioInputFailure::Refused, detail);
}

int MicrophoneInput::openingsLeftBehind()
{
    return leftBehind;
}

void MicrophoneInput::stop()
{
    if (!m_thread)
        return;
    Sink* sink = m_sink;
    // Source and sink are torn down on their own thread, and the blocking call returns only after
    // that, so no handler call can follow. Calling stop() from within the handler would deadlock,
    // as that thread would wait for itself.
    QMetaObject::invokeMethod(
        sink,
        [sink] {
            if (sink->source)
                sink->source->stop();
            delete sink;
        },
        Qt::BlockingQueuedConnection);
    m_sink = nullptr;
    m_thread->quit();
    // The thread must have ended before its object is destroyed.
    m_thread->wait();
    m_thread.reset();
}

} // namespace velmora
