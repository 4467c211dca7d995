// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/CameraSource.h"

#include <memory>
#include <optional>
#include <vector>

namespace brivanta {

/// Test double of the capture runtime. A script says where a pipeline fails; every pipeline
/// made records what it was given, and a test delivers frames through Deliver() as the
/// streaming thread would.
struct CameraScript {
    std::optional<CameraError> BuildError;               ///< returned by Build()
    std::optional<CameraError> RunError;                 ///< returned by Run()
    std::optional<FrameSize> Size = FrameSize{640, 480}; ///< NegotiatedSize() after Run()
    bool NoPipeline = false;                             ///< the factory gives nothing
    /// Releases do not finish in time; the stop ends when StopInBackground is cleared.
    bool StopInBackground = false;
    /// What holds such a stop back: a frame handed to a full ring (InFrameCallback), or,
    /// when clear, the source itself (a stream whose writer stopped in a frame).
    bool StuckInFrameCallback = true;
    /// A start begun with BeginRun() stays pending while this is set (the time limit is the
    /// script's to play: set RunError to the time-out's error).
    bool StartPending = false;
    /// Returned by Run() of a pipeline asked for a camera mode (a camera that refuses it).
    std::optional<CameraError> ModeRunError;

    /// What one pipeline was given and what happened to it.
    struct Record {
        std::optional<CameraSourceChoice> Choice;
        NativeWindowId Window = 0;
        FrameCallback OnFrame;
        bool PreviewActive = false; ///< the last SetPreviewActive(), false after Build()
        bool Ran = false;
        bool Released = false;
        int Begun = 0;  ///< BeginRun() calls
        int Polled = 0; ///< PollRun() calls
    };
    std::vector<std::shared_ptr<Record>> Made; ///< in the order the factory made them

    /// Calls the frame callback of pipeline `index` (the last one by default), as long as that
    /// pipeline is built and not released; false otherwise.
    bool Deliver(const CameraFrame& frame, std::optional<std::size_t> index = std::nullopt) {
        if (Made.empty())
            return false;
        const Record& r = *Made[index.value_or(Made.size() - 1)];
        if (!r.OnFrame || r.Released)
            return false;
        r.OnFrame(frame);
        return true;
    }
};

class ScriptedCameraSource final : public CameraSource {
public:
    ScriptedCameraSource(const CameraScript& script, std::shared_ptr<CameraScript::Record> record)
        : script_(script), record_(std::move(record)) {}
    ~ScriptedCameraSource() override { Release(std::chrono::milliseconds(0)); }

    /// A factory that makes pipelines following `script` (which must outlive it).
    static CameraSourceFactory Factory(CameraScript& script) {
        return [&script]() -> std::unique_ptr<CameraSource> {
            if (script.NoPipeline)
                return nullptr;
            auto record = std::make_shared<CameraScript::Record>();
            script.Made.push_back(record);
            return std::make_unique<ScriptedCameraSource>(script, record);
        };
    }

    std::optional<CameraError> Build(const CameraSourceChoice& choice, NativeWindowId previewWindow,
                                     FrameCallback onFrame) override {
        record_->Choice = choice;
        record_->Window = previewWindow;
        if (script_.BuildError)
            return script_.BuildError;
        record_->OnFrame = std::move(onFrame);
        return std::nullopt;
    }
    void SetPreviewActive(bool active) override { record_->PreviewActive = active; }
    std::optional<CameraError> Run(std::chrono::milliseconds) override {
        if (script_.RunError)
            return script_.RunError;
        if (script_.ModeRunError && record_->Choice && !record_->Choice->SourceCaps.empty())
            return script_.ModeRunError;
        record_->Ran = true;
        return std::nullopt;
    }
    std::optional<CameraError> BeginRun() override {
        ++record_->Begun;
        return std::nullopt;
    }
    RunProgress PollRun(std::chrono::milliseconds limit) override {
        ++record_->Polled;
        if (record_->Begun == 0)
            return {false, CameraError{CameraStep::Run, "not begun"}};
        if (script_.StartPending && !record_->Released)
            return {true, std::nullopt};
        return {false, Run(limit)};
    }
    std::optional<FrameSize> NegotiatedSize() const override {
        return record_->Ran ? script_.Size : std::nullopt;
    }
    std::optional<CameraError> TakeBusError() override { return std::nullopt; }
    bool Release(std::chrono::milliseconds) override {
        const bool first = !record_->Released;
        record_->Released = true;
        return !(first && script_.StopInBackground);
    }
    bool Stopped() const override {
        return !record_->Choice || (record_->Released && !script_.StopInBackground);
    }
    bool InFrameCallback() const override {
        return record_->Ran && !Stopped() && script_.StuckInFrameCallback;
    }

private:
    const CameraScript& script_;
    std::shared_ptr<CameraScript::Record> record_;
};

} // namespace brivanta
