#include "platform/audio/MicrophoneInput.h"

#include "platform/logging/Logging.h"

#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

namespace velmora {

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
        if (length > 0)
            m_handler(QAudioBuffer(QByteArray(data, length), m_format));
        return length;
    }

private:
    BufferHandler m_handler;
    QAudioFormat m_format;
};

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
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("microphone"));
    m_thread->start();
    m_sink = new Sink(std::move(handler), m_format);
    m_sink->moveToThread(m_thread.get());
    QAudio::Error error = QAudio::NoError;
    QMetaObject::invokeMethod(
        m_sink,
        [this, &error] {
            m_sink->open(QIODevice::WriteOnly);
            m_sink->source = new QAudioSource(m_device, m_format, m_sink);
            m_sink->source->start(m_sink);
            error = m_sink->source->error();
        },
        Qt::BlockingQueuedConnection);
    if (error == QAudio::NoError)
        return StartResult();
    const QString detail = QStringLiteral("the sound server did not open the microphone \"%1\" (audio error %2)")
                               .arg(m_device.description())
                               .arg(int(error));
    qCWarning(lcSpeech).noquote() << "microphone:" << detail;
    stop();
    return StartResult::failure(AudioInputFailure::Refused, detail);
}

void MicrophoneInput::stop()
{
    if (!m_thread)
        return;
    Sink* sink = m_sink;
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
    m_thread->wait();
    m_thread.reset();
}

} // namespace velmora
