/* Positions of the methods the stand-in answers in each interface's table of function pointers.
   The C form of the platform headers lays every COM interface out as a plain struct of them, so
   offsetof gives the position that C++ callers use; the stand-in fills the other slots with a trap. */
#include <stddef.h>

#include <d3d11.h>
#include <dxgi1_2.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#define STANDIN_SIZE(i) const int standinSlots_##i = sizeof(i##Vtbl) / sizeof(void*);
#define STANDIN_SLOT(i, m) const int standinSlot_##i##_##m = offsetof(i##Vtbl, m) / sizeof(void*);

STANDIN_SIZE(IDXGIFactory1)
STANDIN_SLOT(IDXGIFactory1, EnumAdapters1)
STANDIN_SIZE(IDXGIAdapter1)
STANDIN_SLOT(IDXGIAdapter1, EnumOutputs)
STANDIN_SIZE(IDXGIOutput1)
STANDIN_SLOT(IDXGIOutput1, GetDesc)
STANDIN_SLOT(IDXGIOutput1, DuplicateOutput)
STANDIN_SIZE(IDXGIOutputDuplication)
STANDIN_SLOT(IDXGIOutputDuplication, AcquireNextFrame)
STANDIN_SLOT(IDXGIOutputDuplication, ReleaseFrame)
STANDIN_SIZE(IDXGIResource)
STANDIN_SIZE(ID3D11Texture2D)
STANDIN_SIZE(ID3D11Device)
STANDIN_SLOT(ID3D11Device, CreateTexture2D)
STANDIN_SIZE(ID3D11DeviceContext)
STANDIN_SLOT(ID3D11DeviceContext, CopySubresourceRegion)
STANDIN_SLOT(ID3D11DeviceContext, Map)
STANDIN_SLOT(ID3D11DeviceContext, Unmap)
STANDIN_SIZE(IMFMediaType)
STANDIN_SLOT(IMFMediaType, SetUINT32)
STANDIN_SLOT(IMFMediaType, SetUINT64)
STANDIN_SLOT(IMFMediaType, SetGUID)
STANDIN_SIZE(IMFSample)
STANDIN_SLOT(IMFSample, AddBuffer)
STANDIN_SLOT(IMFSample, SetSampleTime)
STANDIN_SLOT(IMFSample, SetSampleDuration)
STANDIN_SIZE(IMFMediaBuffer)
STANDIN_SLOT(IMFMediaBuffer, Lock)
STANDIN_SLOT(IMFMediaBuffer, Unlock)
STANDIN_SLOT(IMFMediaBuffer, SetCurrentLength)
STANDIN_SIZE(IMFSinkWriter)
STANDIN_SLOT(IMFSinkWriter, AddStream)
STANDIN_SLOT(IMFSinkWriter, SetInputMediaType)
STANDIN_SLOT(IMFSinkWriter, BeginWriting)
STANDIN_SLOT(IMFSinkWriter, WriteSample)
STANDIN_SLOT(IMFSinkWriter, Finalize)
