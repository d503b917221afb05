// KzvSetUpGraphics under allocation failure: the failure is reported and nothing half-made is
// left for the drawers. Allocation is made to fail by replacing the global allocation functions
// in this test binary (not under the sanitizers, which bring their own).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "core/ppu/render_buffers.h"

#if defined(__SANITIZE_ADDRESS__)
#define KZV_OWN_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KZV_OWN_ALLOCATOR 0
#else
#define KZV_OWN_ALLOCATOR 1
#endif
#else
#define KZV_OWN_ALLOCATOR 1
#endif

#if KZV_OWN_ALLOCATOR
namespace {
std::size_t FailingSize = 0; // an allocation of exactly this many bytes fails
}

static void *Allocate(std::size_t n)
{
    if (FailingSize != 0 && n == FailingSize)
        return nullptr;
    return std::malloc(n ? n : 1);
}

void *operator new(std::size_t n)
{
    if (void *p = Allocate(n))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n)
{
    if (void *p = Allocate(n))
        return p;
    throw std::bad_alloc();
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return Allocate(n); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept { return Allocate(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
#endif

namespace {

#if KZV_OWN_ALLOCATOR
bool AllReleased()
{
    return !Gfx.SubtractHalfTable && !Gfx.SubScreen && !Gfx.MainDepth && !Gfx.SubDepth &&
           !Gfx.CurrentScreen && !Gfx.CurrentDepth;
}
#endif

TEST(GraphicsSetUpTest, AnyFailedAllocationIsReportedAndReleasesTheBuffers)
{
#if !KZV_OWN_ALLOCATOR
    GTEST_SKIP() << "allocation failure is injected only without the sanitizers";
#else
    const std::size_t sizes[] = {
        0x10000 * sizeof(uint16_t),           // subtract-half table
        kFramePixelCount * sizeof(uint16_t),  // sub screen
        kFramePixelCount,                     // a depth buffer
        kScreenStoreWords * sizeof(uint16_t), // the growable screen store
    };
    for (std::size_t size : sizes) {
        KzvFreeGraphics();
        std::vector<uint16_t>().swap(Gfx.ScreenStore);
        FailingSize = size;
        EXPECT_FALSE(KzvSetUpGraphics()) << size;
        FailingSize = 0;
        EXPECT_TRUE(AllReleased()) << size;
        ASSERT_TRUE(KzvSetUpGraphics()) << size;
        EXPECT_FALSE(AllReleased());
    }
#endif
}

} // namespace
