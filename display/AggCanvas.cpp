/*
 * Draws into a caller-visible 24-bit RGB buffer with Anti-Grain Geometry. Vector calls scale their
 * coordinates by fScale and pass through a path, an optional stroke, a scanline rasterizer and a
 * solid renderer, while the pixel calls write bytes directly. The Engine bundles the AGG pipeline
 * and must be reattached whenever Resize reallocates the buffer. Fonts are set lazily: SetFont and
 * SetFontPixels only record a file and a height, and ApplyFont loads them into FreeType on the
 * next text call.
 */
#include "display/AggCanvas.h"

#include <agg_conv_stroke.h>
#include <agg_font_cache_manager.h>
#include <agg_font_freetype.h>
#include <agg_path_storage.h>
#include <agg_rasterizer_outline_aa.h>
#include <agg_renderer_outline_aa.h>
#include <agg_pixfmt_rgb.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_rounded_rect.h>
#include <agg_scanline_p.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <filesystem>

#include "util/cvError.h"

namespace corvena {

namespace {

using TPixFmt = agg::pixfmt_rgb24;
using TRenBase = agg::renderer_base<TPixFmt>;
using TRenSolid = agg::renderer_scanline_aa_solid<TRenBase>;
using TFontEngine = agg::font_engine_freetype_int32;
using TFontManager = agg::font_cache_manager<TFontEngine>;

// Alpha is always 255, so every fill and stroke is opaque apart from its anti-aliased edges.
agg::rgba8 ToAgg(TcvColor c) { return agg::rgba8(c.rRed, c.rGreen, c.rBlue, 255); }

// Rasterises one vertex source (a path, a stroke, a shape) in one colour.
template <class TEngine, class TSource>
void RenderSolid(TEngine& e, TSource& aSource, TcvColor aColor) {
    // The rasterizer is shared, so it is reset first; otherwise the cells of the previous shape
    // would be drawn again.
    e.ras.reset();
    e.ras.add_path(aSource);
    e.solid.color(ToAgg(aColor));
    agg::render_scanlines(e.ras, e.sl, e.solid);
}

// Code points of a UTF-8 text; a broken sequence reads as '?'.
std::vector<unsigned> DecodeUtf8(const std::string& s) {
    std::vector<unsigned> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the count of continuation bytes. For example, C3 A9 has a
        // 110xxxxx lead, so n=1; cp starts at 0x03 and becomes (0x03<<6)|0x29 = 0xE9.
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // A truncated sequence is caught here, because n continuation bytes need i+n to be a valid
        // index; it yields one '?' and advances a single byte.
        if (n < 0 || (n > 0 && i + static_cast<std::size_t>(n) >= s.size())) {
            out.push_back('?');
            ++i;
            continue;
        }
        unsigned cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; k <= n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            // A bad continuation byte still consumes the whole sequence, which then yields a
            // single '?'.
            if ((b >> 6) != 2) ok = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        out.push_back(ok ? cp : '?');
        i += static_cast<std::size_t>(n) + 1;
    }
    return out;
}

} // namespace

// Members are built in declaration order, and each layer is constructed on the one before it
// (rbuf, pixf, ren, solid; feng, fman), so reordering them would bind to unbuilt objects.
struct TcvAggCanvas::Engine {
    agg::rendering_buffer rbuf;
    TPixFmt pixf{rbuf};
    TRenBase ren{pixf};
    TRenSolid solid{ren};
    agg::rasterizer_scanline_aa<> ras;
    agg::scanline_p8 sl;
    agg::scanline_u8 slu;
    TFontEngine feng;
    TFontManager fman{feng};
    std::string loadedFile;
    double loadedPixels = 0;
    bool fontOk = false;
};

// Flipping y makes glyph outlines follow the buffer's top-down rows.
TcvAggCanvas::TcvAggCanvas() : fEngine(std::make_unique<Engine>()) { fEngine->feng.flip_y(true); }

TcvAggCanvas::~TcvAggCanvas() = default;

void TcvAggCanvas::Resize(int aWidth, int aHeight) {
    if (aWidth <= 0 || aHeight <= 0)
        throw EcvError("Can't attach Bitmap " + std::to_string(aWidth) + ", " + std::to_string(aHeight));
    // The same size keeps the current pixels; any other size discards them and starts over in
    // white.
    if (aWidth == fWidth && aHeight == fHeight) return;
    fWidth = aWidth;
    fHeight = aHeight;
    // Rows are padded to a multiple of four bytes: width 5 gives 15 bytes, rounded up to 16.
    fStride = (aWidth * 3 + 3) & ~3;
    fBuffer.assign(static_cast<std::size_t>(fStride) * static_cast<std::size_t>(aHeight), 255);
    // The vector may have moved, so every AGG layer is reattached to the new memory and clipping
    // is reset to the new bounds.
    fEngine->rbuf.attach(fBuffer.data(), static_cast<unsigned>(aWidth), static_cast<unsigned>(aHeight), fStride);
    fEngine->pixf.attach(fEngine->rbuf);
    fEngine->ren.attach(fEngine->pixf);
    fEngine->ren.reset_clipping(true);
}

void TcvAggCanvas::Clear(TcvColor aColor) {
    // There is no buffer before the first Resize.
    if (fWidth == 0) return;
    // For a grey, every byte takes one value, padding included, so a single memset clears the
    // whole buffer.
    if (aColor.rRed == aColor.rGreen && aColor.rGreen == aColor.rBlue)
        std::memset(fBuffer.data(), aColor.rRed, fBuffer.size());
    else
        fEngine->ren.clear(ToAgg(aColor));
}

// Right and bottom are exclusive and clipped to the canvas; copy_bar takes inclusive corners,
// hence the -1.
void TcvAggCanvas::FillRectAbs(int aLeft, int aTop, int aRight, int aBottom, TcvColor aColor) {
    aLeft = std::max(aLeft, 0);
    aTop = std::max(aTop, 0);
    aRight = std::min(aRight, fWidth);
    aBottom = std::min(aBottom, fHeight);
    if (aLeft >= aRight || aTop >= aBottom) return;
    fEngine->ren.copy_bar(aLeft, aTop, aRight - 1, aBottom - 1, ToAgg(aColor));
}

TcvColor TcvAggCanvas::Pixel(int x, int y) const {
    // Outside the canvas, reads return the default colour and writes are ignored.
    if (x < 0 || y < 0 || x >= fWidth || y >= fHeight) return {};
    const uint8_t* p = fBuffer.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(fStride) + static_cast<std::size_t>(x) * 3;
    return {p[0], p[1], p[2]};
}

void TcvAggCanvas::SetPixel(int x, int y, TcvColor aColor) {
    if (x < 0 || y < 0 || x >= fWidth || y >= fHeight) return;
    uint8_t* p = fBuffer.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(fStride) + static_cast<std::size_t>(x) * 3;
    p[0] = aColor.rRed;
    p[1] = aColor.rGreen;
    p[2] = aColor.rBlue;
}

void TcvAggCanvas::TintRect(int aLeft, int aTop, int aRight, int aBottom, TcvColor aFrom, TcvColor aTo) {
    // Only exact colour matches are replaced, so anti-aliased edge pixels near aFrom keep their
    // shade.
    for (int y = std::max(aTop, 0); y < std::min(aBottom, fHeight); ++y)
        for (int x = std::max(aLeft, 0); x < std::min(aRight, fWidth); ++x)
            if (Pixel(x, y) == aFrom) SetPixel(x, y, aTo);
}

void TcvAggCanvas::SetPen(TcvColor aColor, double aWidth) {
    fPenColor = aColor;
    // A width of zero or less becomes 1.
    fPenWidth = aWidth <= 0 ? 1 : aWidth;
}

void TcvAggCanvas::Line(double x0, double y0, double x1, double y1) {
    const TcvTraceVertex v[2] = {{x0, y0, true}, {x1, y1, false}};
    StrokePath(v);
}

void TcvAggCanvas::Polyline(std::span<const TcvCanvasPoint> aPoints) {
    // Fewer than two points draw nothing.
    if (aPoints.size() < 2 || fWidth == 0) return;
    agg::path_storage path;
    const double k = fScale;
    path.move_to(aPoints[0].x * k, aPoints[0].y * k);
    for (std::size_t i = 1; i < aPoints.size(); ++i) path.line_to(aPoints[i].x * k, aPoints[i].y * k);
    agg::conv_stroke<agg::path_storage> stroke(path);
    stroke.width(fPenWidth * k);
    Engine& e = *fEngine;
    RenderSolid(e, stroke, fPenColor);
}

void TcvAggCanvas::StrokePath(std::span<const TcvTraceVertex> aPath) {
    if (aPath.empty() || fWidth == 0) return;
    agg::path_storage path;
    const double k = fScale;
    for (std::size_t i = 0; i < aPath.size(); ++i) {
        // The first vertex always starts a stroke, whatever its rMove.
        if (aPath[i].rMove || i == 0)
            path.move_to(aPath[i].rX * k, aPath[i].rY * k);
        else
            path.line_to(aPath[i].rX * k, aPath[i].rY * k);
    }
    // The threshold is in device pixels. Pen 1 at scale 1.5 gives 1.5 and takes the outline path,
    // while at scale 2 it gives 2 and is stroked.
    if (fPenWidth * k <= 1.5) {
        // Thin lines (the traces): AGG's outline renderer draws anti-aliased
        // lines of about a pixel without building a stroke outline, several
        // times faster on the long paths of a 12-lead line.
        agg::line_profile_aa profile;
        profile.width(fPenWidth * k);
        agg::renderer_outline_aa<TRenBase> ren(fEngine->ren, profile);
        ren.color(ToAgg(fPenColor));
        agg::rasterizer_outline_aa<agg::renderer_outline_aa<TRenBase>> ras(ren);
        ras.round_cap(true);
        ras.add_path(path);
        return;
    }
    agg::conv_stroke<agg::path_storage> stroke(path);
    stroke.width(fPenWidth * k);
    Engine& e = *fEngine;
    RenderSolid(e, stroke, fPenColor);
}

void TcvAggCanvas::DottedVLine(double x, double y0, double y1, double aStep) {
    // Dots are single unscaled pixels. y advances by aStep from y0 while it does not pass y1, so
    // aStep must be positive for the loop to end.
    const int ix = static_cast<int>(std::floor(x));
    for (double y = y0; y <= y1; y += aStep) SetPixel(ix, static_cast<int>(std::floor(y)), fPenColor);
}

void TcvAggCanvas::DottedHLine(double y, double x0, double x1, double aStep, double aPhase) {
    const int iy = static_cast<int>(std::floor(y));
    // The step rounds to whole pixels, at least 1.
    const int step = std::max(1, static_cast<int>(std::lround(aStep)));
    const int phase = static_cast<int>(std::lround(aPhase));
    for (int x = static_cast<int>(std::ceil(x0)); x <= static_cast<int>(x1); ++x)
        if ((((x + phase) % step) + step) % step == 0) SetPixel(x, iy, fPenColor);
}

void TcvAggCanvas::FillPolygon(std::span<const TcvCanvasPoint> aPoints, TcvColor aFill) {
    if (aPoints.size() < 3 || fWidth == 0) return;
    agg::path_storage path;
    const double k = fScale;
    path.move_to(aPoints[0].x * k, aPoints[0].y * k);
    for (std::size_t i = 1; i < aPoints.size(); ++i) path.line_to(aPoints[i].x * k, aPoints[i].y * k);
    path.close_polygon();
    Engine& e = *fEngine;
    RenderSolid(e, path, aFill);
}

void TcvAggCanvas::OutlinePolygon(std::span<const TcvCanvasPoint> aPoints) {
    if (aPoints.size() < 2) return;
    // Appends the first point so Polyline draws the closing edge; scaling is left to Polyline.
    std::vector<TcvCanvasPoint> closed(aPoints.begin(), aPoints.end());
    closed.push_back(aPoints[0]);
    Polyline(closed);
}

// Unlike FillRectAbs, the corners are scaled and the edges anti-aliased.
void TcvAggCanvas::FillRect(double aLeft, double aTop, double aRight, double aBottom, TcvColor aColor) {
    const TcvCanvasPoint p[4] = {{aLeft, aTop}, {aRight, aTop}, {aRight, aBottom}, {aLeft, aBottom}};
    FillPolygon(p, aColor);
}

void TcvAggCanvas::RoundedRect(double aLeft, double aTop, double aRight, double aBottom, double aRadius,
                               TcvColor aFill) {
    if (fWidth == 0) return;
    Engine& e = *fEngine;
    const double k = fScale;
    agg::rounded_rect r(aLeft * k, aTop * k, aRight * k, aBottom * k, aRadius * k);
    // normalize_radius shrinks the radius to fit the rectangle. The fill is drawn first so the
    // outline in the pen colour lies on top.
    r.normalize_radius();
    RenderSolid(e, r, aFill);
    agg::conv_stroke<agg::rounded_rect> outline(r);
    outline.width(fPenWidth * k);
    RenderSolid(e, outline, fPenColor);
}

std::string TcvAggCanvas::FontFileFor(const std::string& aFamily, bool aBold) {
    // Only the exact family name selects the serif face.
    const std::string face = aFamily == "Times New Roman" ? "LiberationSerif" : "LiberationSans";
    const std::string file = face + (aBold ? "-Bold.ttf" : "-Regular.ttf");
    for (const char* dir : {"/usr/share/fonts/truetype/liberation", "/usr/share/fonts/truetype/liberation2",
                            "/usr/share/fonts/liberation"}) {
        // The error_code overload keeps an unreadable directory from throwing. The first directory
        // holding the file wins, and no match gives an empty name.
        std::error_code ec;
        const auto path = std::filesystem::path(dir) / file;
        if (std::filesystem::exists(path, ec)) return path.string();
    }
    return {};
}

void TcvAggCanvas::SetFont(const std::string& aFamily, double aPointSize, bool aBold) {
    // Points to pixels: 10 pt at 96 ppi is 13.33 px.
    SetFontPixels(aFamily, aPointSize * fPpi / 72.0, aBold);
}

void TcvAggCanvas::SetFontPixels(const std::string& aFamily, double aPixelHeight, bool aBold) {
    fFontFile = FontFileFor(aFamily, aBold);
    // The font is only recorded here; ApplyFont loads it on the next text call.
    fFontPixels = std::max(1.0, aPixelHeight);
    fFontDirty = true;
}

void TcvAggCanvas::ApplyFont() {
    if (!fFontDirty) return;
    Engine& e = *fEngine;
    // A changed file is reloaded and loadedPixels cleared, so the height is set again on the new
    // face. An empty or failed load leaves fontOk false, and the text calls then draw nothing.
    if (fFontFile != e.loadedFile) {
        e.fontOk = !fFontFile.empty() && e.feng.load_font(fFontFile.c_str(), 0, agg::glyph_ren_agg_gray8);
        e.loadedFile = fFontFile;
        e.loadedPixels = 0;
    }
    // The height is in device pixels: 13 px at scale 2 loads as 26.
    const double px = fFontPixels * fScale;
    if (e.fontOk && e.loadedPixels != px) {
        e.feng.height(px);
        e.feng.width(0);
        e.feng.hinting(true);
        e.loadedPixels = px;
    }
    fFontDirty = false;
}

double TcvAggCanvas::TextWidth(const std::string& aText) {
    ApplyFont();
    Engine& e = *fEngine;
    if (!e.fontOk) return 0;
    double x = 0, y = 0;
    // Sums glyph advances plus kerning in device pixels and skips code points without a glyph; the
    // total is divided by the scale to return logical units.
    for (unsigned cp : DecodeUtf8(aText)) {
        const agg::glyph_cache* g = e.fman.glyph(cp);
        if (!g) continue;
        e.fman.add_kerning(&x, &y);
        x += g->advance_x;
    }
    return x / fScale;
}

double TcvAggCanvas::TextHeight() {
    ApplyFont();
    Engine& e = *fEngine;
    // Without a font, the requested height is returned unscaled.
    if (!e.fontOk) return fFontPixels;
    return std::ceil(e.feng.ascender() - e.feng.descender()) / fScale;
}

void TcvAggCanvas::Text(double x, double aTop, const std::string& aText) {
    ApplyFont();
    if (!fEngine->fontOk) return;
    // The top becomes a baseline by adding the ascender, rounded up in device pixels and converted
    // back to logical units.
    TextAtBaseline(x, aTop + std::ceil(fEngine->feng.ascender()) / fScale, aText);
}

void TcvAggCanvas::TextAtBaseline(double x, double aBaseline, const std::string& aText) {
    ApplyFont();
    Engine& e = *fEngine;
    if (!e.fontOk || fWidth == 0) return;
    // The pen origin is rounded to whole device pixels; each glyph's advance then moves it along.
    double px = std::round(x * fScale), py = std::round(aBaseline * fScale);
    e.solid.color(ToAgg(fTextColor));
    for (unsigned cp : DecodeUtf8(aText)) {
        const agg::glyph_cache* g = e.fman.glyph(cp);
        if (!g) continue;
        e.fman.add_kerning(&px, &py);
        // Blank glyphs (spaces) store an empty box whose corners overflow
        // when offset: only their advance counts.
        const bool blank = g->bounds.x1 > g->bounds.x2 || g->bounds.y1 > g->bounds.y2;
        if (!blank) e.fman.init_embedded_adaptors(g, px, py);
        // Only gray8 glyph data is rendered, which matches the glyph_ren_agg_gray8 mode the font
        // is loaded with.
        if (!blank && g->data_type == agg::glyph_data_gray8)
            agg::render_scanlines(e.fman.gray8_adaptor(), e.fman.gray8_scanline(), e.solid);
        px += g->advance_x;
        py += g->advance_y;
    }
}

} // namespace corvena
