#include "internal/api/upload.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "internal/api/multipart.h"
#include "internal/cli/console.h"
#include "internal/util/concurrency/task_pool.h"
#include "internal/util/str.h"

namespace vantrel::api {
namespace {

constexpr int kAttempts = 5;

// One line, one write, through the console writer: other workers' lines and
// a status line at the terminal stay out of it.
void printToStdout(std::string_view line) { cli::writeOut(line); }

void sleepSeconds(int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

UploadHooks withDefaults(const UploadHooks& hooks) {
    UploadHooks h = hooks;
    if (!h.print) h.print = printToStdout;
    if (!h.pause) h.pause = sleepSeconds;
    return h;
}

}  // namespace

util::Status doUpload(const UploadOptions& options, const FileForUpload& file, ResponseData& answer,
                      RequestTrace* trace) {
    if (!file.Open) return util::fail("open " + file.Path + ": no way to open the file");
    // The content is read from the opened file while the request is sent;
    // the stream is closed when this attempt ends.
    auto content = file.Open();
    if (!content) return std::unexpected(content.error());
    if (!*content) return util::fail("open " + file.Path + ": no way to open the file");
    // The size sent is that of the file actually opened, which is what the
    // body carries (a link's own entry or a file changed since it was
    // selected may say otherwise).
    const int64_t size = (*content)->size();
    auto boundary = NewBoundary();
    if (!boundary) return std::unexpected(boundary.error());
    MultipartBody form(std::move(*boundary));
    form.addFile("file", file.Name, std::move(*content));
    form.addField("releaseName", options.ReleaseName);
    form.addField("productType", options.ProductType);
    form.addField("appToken", options.AppToken);
    form.addField("overwrite", options.Overwrite ? "true" : "false");
    form.addField("jsName", file.JsName);
    form.addField("filePath", file.Path);
    form.addField("size", std::to_string(size));
    form.finish();
    return doRequest("POST", kSourceMapUploadPath, Headers{{"Content-Type", form.contentType()}}, form, into(answer),
                     trace);
}

UploadResult uploadFile(const UploadOptions& options, const FileForUpload& file, const UploadHooks& given) {
    const UploadHooks hooks = withDefaults(given);
    UploadResult result;
    result.Path = file.Path;
    result.JsName = file.JsName;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        hooks.print(std::string(attempt == 0 ? "" : "retry ") + "uploading file: " + util::escapeControl(file.Path) +
                    "\n");
        ResponseData answer;
        RequestTrace trace;
        if (hooks.sent) trace.onSent = [&](int64_t sent, int64_t) { hooks.sent(file, sent); };
        util::Status st = doUpload(options, file, answer, &trace);
        if (st && (answer.Code == 200 || answer.Code == 1003)) {
            result.Success = true;
            result.Code = answer.Code;
            result.Error.reset();
            return result;
        }
        if (attempt == kAttempts - 1) {
            result.Success = false;
            result.Code = answer.Code;
            const std::string cause = st ? std::string("<nil>") : st.error().message;
            result.Error =
                NewRequestError("request", "Fail to upload " + file.Name + ", exceed max retry times, error: " + cause)
                    .asError();
            return result;
        }
        hooks.pause(attempt + 1);
    }
    return result;  // not reached
}

std::pair<std::vector<UploadResult>, std::optional<util::Error>> Upload(const UploadOptions& options,
                                                                        const std::vector<FileForUpload>& files,
                                                                        const UploadHooks& hooks) {
    const UploadHooks h = withDefaults(hooks);
    std::vector<UploadResult> results;
    std::optional<util::Error> lastError;
    const size_t n = files.size();
    if (n == 0) {
        h.print("Cannot find files to upload.\n");
        return {std::move(results), std::nullopt};
    }

    // The pool hands back the results in the order the uploads finished.
    auto pool = util::NewTaskPool<FileForUpload, UploadResult>([&](const FileForUpload& file) {
        UploadResult r;
        try {
            r = uploadFile(options, file, h);
        } catch (const std::exception& e) {
            r.Path = file.Path;
            r.JsName = file.JsName;
            r.Error = NewRequestError("request", "Fail to upload " + file.Name + ", error: " + e.what()).asError();
        }
        if (h.finished) h.finished(r);
        return r;
    });
    for (const FileForUpload& f : files) pool.AddJob(f);
    results = pool.Run();
    for (const UploadResult& r : results) {
        if (r.Error) lastError = r.Error;
    }
    return {std::move(results), std::move(lastError)};
}

}  // namespace vantrel::api
