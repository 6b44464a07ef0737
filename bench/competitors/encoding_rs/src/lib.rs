//! The four conversions the benchmark compares, into caller buffers, each returning the
//! number of code units (UTF-16) or bytes written. A code page encoding_rs does not know
//! gives `usize::MAX`.

use encoding_rs::Encoding;

fn page(code_page: u32) -> Option<&'static Encoding> {
    Some(match code_page {
        874 => encoding_rs::WINDOWS_874,
        932 => encoding_rs::SHIFT_JIS,
        936 => encoding_rs::GBK,
        949 => encoding_rs::EUC_KR,
        950 => encoding_rs::BIG5,
        1250 => encoding_rs::WINDOWS_1250,
        1251 => encoding_rs::WINDOWS_1251,
        1252 => encoding_rs::WINDOWS_1252,
        1253 => encoding_rs::WINDOWS_1253,
        1254 => encoding_rs::WINDOWS_1254,
        1255 => encoding_rs::WINDOWS_1255,
        1256 => encoding_rs::WINDOWS_1256,
        1257 => encoding_rs::WINDOWS_1257,
        1258 => encoding_rs::WINDOWS_1258,
        _ => return None,
    })
}

unsafe fn slice<'a, T>(p: *const T, n: usize) -> &'a [T] {
    if n == 0 { &[] } else { std::slice::from_raw_parts(p, n) }
}

unsafe fn slice_mut<'a, T>(p: *mut T, n: usize) -> &'a mut [T] {
    if n == 0 { &mut [] } else { std::slice::from_raw_parts_mut(p, n) }
}

/// The code page's bytes to UTF-16 (native order).
#[no_mangle]
pub unsafe extern "C" fn peer_page_to_utf16(code_page: u32, src: *const u8, n: usize, dst: *mut u16, room: usize) -> usize {
    let Some(e) = page(code_page) else { return usize::MAX };
    let (_, _, written, _) =
        e.new_decoder_without_bom_handling().decode_to_utf16(slice(src, n), slice_mut(dst, room), true);
    written
}

/// UTF-16 (native order) to the code page.
#[no_mangle]
pub unsafe extern "C" fn peer_utf16_to_page(code_page: u32, src: *const u16, n: usize, dst: *mut u8, room: usize) -> usize {
    let Some(e) = page(code_page) else { return usize::MAX };
    let (_, _, written, _) = e.new_encoder().encode_from_utf16(slice(src, n), slice_mut(dst, room), true);
    written
}

/// The code page's bytes to UTF-8.
#[no_mangle]
pub unsafe extern "C" fn peer_page_to_utf8(code_page: u32, src: *const u8, n: usize, dst: *mut u8, room: usize) -> usize {
    let Some(e) = page(code_page) else { return usize::MAX };
    let (_, _, written, _) =
        e.new_decoder_without_bom_handling().decode_to_utf8(slice(src, n), slice_mut(dst, room), true);
    written
}

/// UTF-8 to the code page. The encoder takes checked UTF-8 (`&str`), so the bytes are
/// checked first, as a converter given raw bytes must do; ill-formed input gives
/// `usize::MAX`.
#[no_mangle]
pub unsafe extern "C" fn peer_utf8_to_page(code_page: u32, src: *const u8, n: usize, dst: *mut u8, room: usize) -> usize {
    let Some(e) = page(code_page) else { return usize::MAX };
    let Ok(text) = std::str::from_utf8(slice(src, n)) else { return usize::MAX };
    let (_, _, written, _) = e.new_encoder().encode_from_utf8(text, slice_mut(dst, room), true);
    written
}
