// files/get_thumbnail_v2 and files/get_thumbnail_batch.
//
// Both look the files up with the lock held and copy out what the answer needs (the file's bytes
// are shared, not copied), then let the lock go while they decode and encode: a 20 MiB photo
// takes a while, and the emulator's other connections must not wait for it.
#include "emulator/internal.h"
#include "emulator/thumbnail.h"

#include <openssl/evp.h>

namespace wfemu {

namespace {

constexpr size_t kMaxBatch = 25;

const std::vector<std::string> kFormats = {"jpeg", "png", "webp"};
const std::vector<std::string> kSizes = {"w32h32",   "w64h64",    "w128h128",
                                         "w256h256", "w480h320",  "w640h480",
                                         "w960h640", "w1024h768", "w2048h1536"};
const std::vector<std::string> kModes = {"strict", "bestfit", "fitone_bestfit", "original"};
const std::vector<std::string> kQualities = {"quality_80", "quality_90"};

// fields and the members that parse_spec reads.
std::vector<FSpec> with_spec(std::vector<FSpec> fields) {
    fields.insert(fields.end(), {{"format", FType::any},
                                 {"size", FType::any},
                                 {"mode", FType::any},
                                 {"quality", FType::any},
                                 {"preserve_transparency", FType::boolean}});
    return fields;
}

// Reads format, size, mode, quality and preserve_transparency of a ThumbnailArg or
// ThumbnailV2Arg; false with the 400 detail.
bool parse_spec(const cJSON *a, const std::string &prefix, ThumbnailSpec &out,
                std::string *detail) {
    std::string format = "jpeg", size = "w64h64", mode = "strict", quality = "quality_80";
    auto member = [&](const char *k) { return cJSON_GetObjectItemCaseSensitive(a, k); };
    if (!union_tag(member("format"), prefix + "format", kFormats, format, detail) ||
        !union_tag(member("size"), prefix + "size", kSizes, size, detail) ||
        !union_tag(member("mode"), prefix + "mode", kModes, mode, detail) ||
        !union_tag(member("quality"), prefix + "quality", kQualities, quality, detail))
        return false;
    out.format = format == "png"    ? ImageType::png
                 : format == "webp" ? ImageType::webp
                                    : ImageType::jpeg;
    const size_t h = size.find('h');
    out.width = std::stoi(size.substr(1, h - 1));
    out.height = std::stoi(size.substr(h + 1));
    out.mode = mode == "bestfit"          ? ThumbnailMode::bestfit
               : mode == "fitone_bestfit" ? ThumbnailMode::fitone_bestfit
               : mode == "original"       ? ThumbnailMode::original
                                          : ThumbnailMode::strict;
    out.quality = quality == "quality_90" ? 90 : 80;
    out.preserve_transparency = jget_bool(a, "preserve_transparency");
    return true;
}

// One file to make a thumbnail of, with what its answer needs, copied out under the lock.
struct Job {
    std::shared_ptr<const std::string> data; // null: nothing to decode (too large, zeros)
    ThumbnailSpec spec;
    JObj meta;        // the FileMetadata, content_hash last
    std::string hash; // content_hash, to put back after media_info
    Thumbnail result;
};

// A file found for a thumbnail, or the ThumbnailError that stops it.
bool take_file(Emulator::Impl &im, Resolve r, const PathArg &p, Job &job, RouteFailure &fail) {
    if (r == Resolve::malformed) {
        fail = lookup_failure("path", "malformed_path");
        return false;
    }
    if (r != Resolve::ok || !p.node) {
        fail = lookup_failure("path", "not_found");
        return false;
    }
    const Node *n = p.node;
    if (n->folder) {
        fail = lookup_failure("path", "not_file");
        return false;
    }
    if (!thumbnail_extension(n->name)) {
        fail = {"unsupported_extension", jtag("unsupported_extension")};
        return false;
    }
    if (n->size <= kThumbnailMaxBytes)
        job.data = n->data;
    job.meta = im.acct.meta_json(n, false);
    job.hash = n->hash;
    return true;
}

// Makes the thumbnails of jobs with the lock let go.
void run_jobs(Ctx &c, std::vector<Job *> &jobs) {
    if (c.lk)
        c.lk->unlock();
    for (Job *j : jobs)
        if (j->data)
            j->result = make_thumbnail(*j->data, j->spec);
    if (c.lk)
        c.lk->lock();
}

RouteFailure thumbnail_failure(ThumbnailStatus s) {
    const char *tag =
        s == ThumbnailStatus::conversion_error ? "conversion_error" : "unsupported_image";
    return {tag, jtag(tag)};
}

std::string base64(const std::string &bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
}

} // namespace

void Emulator::Impl::thumbnail(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(
            a, with_spec({{"resource", FType::any, true}, {"exclude_media_info", FType::boolean}}),
            "", &d))
        return err400(c, c.where + ": " + d);
    const cJSON *res = cJSON_GetObjectItemCaseSensitive(a, "resource");
    std::string tag;
    if (!union_tag(cJSON_IsObject(res) ? cJSON_GetObjectItemCaseSensitive(res, ".tag") : res,
                   "resource", {"path", "link"}, tag, &d))
        return err400(c, c.where + ": " + d);
    if (!cJSON_IsObject(res))
        return err400(c, c.where + ": resource: tag '" + tag + "' requires a value");
    const bool link = tag == "link";
    std::vector<FSpec> fields = {{".tag", FType::str, true}};
    if (link)
        fields.insert(fields.end(),
                      {{"url", FType::str, true}, {"path", FType::str}, {"password", FType::str}});
    else
        fields.push_back({"path", FType::str, true});
    Job job;
    if (!check_fields(res, fields, "resource.", &d) || !parse_spec(a, "", job.spec, &d))
        return err400(c, c.where + ": " + d);
    // The emulator has no shared links: every link is one the service does not know.
    if (link)
        return route_error(c, 409, "not_found", jtag("not_found"));
    PathArg p;
    Resolve r = resolve(c, jget_str(res, "path"), PathKind::read, p, "resource.path");
    if (r == Resolve::done)
        return;
    RouteFailure fail;
    if (!take_file(*this, r, p, job, fail))
        return route_error(c, 409, fail.chain, fail.json);
    std::vector<Job *> jobs = {&job};
    run_jobs(c, jobs);
    const Thumbnail &t = job.result;
    if (t.status != ThumbnailStatus::ok) {
        fail = thumbnail_failure(t.status);
        return route_error(c, 409, fail.chain, fail.json);
    }
    if (!jget_bool(a, "exclude_media_info")) {
        JObj dims, photo, info;
        dims.u("height", static_cast<uint64_t>(t.source_height));
        dims.u("width", static_cast<uint64_t>(t.source_width));
        photo.s(".tag", "photo").o("dimensions", dims);
        info.s(".tag", "metadata").o("metadata", photo);
        job.meta.erase("content_hash");
        job.meta.o("media_info", info).s("content_hash", job.hash);
    }
    fault_meta(c, job.meta);
    HttpResponse &resp = c.resp;
    if (const Fault *f = c.get(FaultAction::replace_result))
        resp.set_header("Dropbox-API-Result", f->body);
    else if (!c.has(FaultAction::omit_result))
        resp.set_header("Dropbox-API-Result",
                        ascii_json("{\"file_metadata\": " + job.meta.str() + "}"));
    resp.set_header("Content-Type", "application/octet-stream");
    resp.status = 200;
    resp.body = t.bytes;
}

void Emulator::Impl::thumbnail_batch(Ctx &c, cJSON *a) {
    std::string d;
    if (!check_fields(a, {{"entries", FType::list, true}}, "", &d))
        return err400(c, c.where + ": " + d);
    const cJSON *entries = cJSON_GetObjectItemCaseSensitive(a, "entries");
    std::vector<Job> jobs(static_cast<size_t>(cJSON_GetArraySize(entries)));
    size_t i = 0;
    for (const cJSON *e = entries->child; e; e = e->next, ++i) {
        const std::string pre = "entries[" + std::to_string(i) + "].";
        if (!check_fields(e, with_spec({{"path", FType::str, true}}), pre, &d) ||
            !parse_spec(e, pre, jobs[i].spec, &d))
            return err400(c, c.where + ": " + d);
    }
    if (jobs.size() > kMaxBatch)
        return route_error(c, 409, "too_many_files", jtag("too_many_files"));
    std::vector<RouteFailure> failures(jobs.size());
    std::vector<Job *> todo;
    i = 0;
    for (const cJSON *e = entries->child; e; e = e->next, ++i) {
        PathArg p;
        Resolve r = resolve(c, jget_str(e, "path"), PathKind::read, p,
                            "entries[" + std::to_string(i) + "].path");
        if (r == Resolve::done)
            return;
        if (take_file(*this, r, p, jobs[i], failures[i]))
            todo.push_back(&jobs[i]);
    }
    run_jobs(c, todo);
    std::string body = "{\"entries\": [";
    for (i = 0; i < jobs.size(); ++i) {
        Job &j = jobs[i];
        if (i)
            body += ", ";
        if (failures[i].chain.empty() && j.result.status != ThumbnailStatus::ok)
            failures[i] = thumbnail_failure(j.result.status);
        if (!failures[i].chain.empty()) {
            body += "{\".tag\": \"failure\", \"failure\": " + failures[i].json + "}";
            continue;
        }
        fault_meta(c, j.meta);
        body += "{\".tag\": \"success\", \"metadata\": " + j.meta.str() +
                ", \"thumbnail\": " + jstr(base64(j.result.bytes)) + "}";
    }
    ok_json(c, body + "]}");
}

} // namespace wfemu
