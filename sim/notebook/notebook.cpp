// The notebook: wiring of controller, device and driver stack, and the Plug and Play and power
// manager that builds the stack and sends it its requests.
#include "sim/notebook/notebook.h"

#include <algorithm>
#include <cstdio>
#include <deque>

#include "sim/notebook/filter_entry.h"
#include "sim/stack/stack_drivers.h"

namespace sim {
namespace {

constexpr ULONG kPortAccessMicroseconds = 1;
constexpr vclock::Time kBurstGap = 2 * vclock::kMillisecond;
constexpr std::size_t kBurstMaxBytes = 16;

std::string Narrow(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        out.push_back(c > 0 && c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

std::string StatusText(NTSTATUS status) {
    switch (status) {
    case STATUS_SUCCESS:
        return "STATUS_SUCCESS";
    case STATUS_PENDING:
        return "STATUS_PENDING";
    case STATUS_UNSUCCESSFUL:
        return "STATUS_UNSUCCESSFUL";
    case STATUS_NOT_SUPPORTED:
        return "STATUS_NOT_SUPPORTED";
    case STATUS_INVALID_DEVICE_REQUEST:
        return "STATUS_INVALID_DEVICE_REQUEST";
    case STATUS_DEVICE_NOT_CONNECTED:
        return "STATUS_DEVICE_NOT_CONNECTED";
    default: {
        char buffer[24];
        std::snprintf(buffer, sizeof(buffer), "0x%08X", static_cast<unsigned>(status));
        return buffer;
    }
    }
}

const char* PowerName(DEVICE_POWER_STATE state) {
    switch (state) {
    case PowerDeviceD0:
        return "D0";
    case PowerDeviceD1:
        return "D1";
    case PowerDeviceD2:
        return "D2";
    case PowerDeviceD3:
        return "D3";
    default:
        return "unspecified";
    }
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char buffer[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buffer, sizeof(buffer), "%02X", bytes[i]);
        if (i != 0) {
            out.push_back(' ');
        }
        out += buffer;
    }
    return out;
}

// Order of entries at the same instant: the step that caused something, then the wire, then what
// the drivers made of it.
int Rank(const std::string& kind) {
    // A burst of wire bytes joins the timeline only once it has closed, at its first byte's time:
    // it follows whatever else happened at that instant. Every other entry keeps the order in which
    // it was recorded, so that cause and effect stay in order at one instant whichever side recorded
    // them (a step's note, the control center's calls into the library, the power change after them,
    // an event and the action the control center made of it).
    return kind == "aux-in" || kind == "aux-out" ? 1 : 0;
}

} // namespace

std::string FormatReport(const MOUSE_INPUT_DATA& data) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "dx=%+d dy=%+d", static_cast<int>(data.LastX),
                  static_cast<int>(data.LastY));
    std::string out = buffer;
    if ((data.Flags & MOUSE_MOVE_ABSOLUTE) != 0) {
        out += " absolute";
    }
    static const struct {
        USHORT flag;
        const char* name;
    } kButtons[] = {
        {MOUSE_LEFT_BUTTON_DOWN, "L-down"},   {MOUSE_LEFT_BUTTON_UP, "L-up"},
        {MOUSE_RIGHT_BUTTON_DOWN, "R-down"},  {MOUSE_RIGHT_BUTTON_UP, "R-up"},
        {MOUSE_MIDDLE_BUTTON_DOWN, "M-down"}, {MOUSE_MIDDLE_BUTTON_UP, "M-up"},
    };
    std::string buttons;
    for (const auto& b : kButtons) {
        if ((data.ButtonFlags & b.flag) != 0) {
            buttons += buttons.empty() ? "" : ",";
            buttons += b.name;
        }
    }
    if ((data.ButtonFlags & MOUSE_WHEEL) != 0) {
        buttons += buttons.empty() ? "" : ",";
        buttons += "wheel(" + std::to_string(static_cast<SHORT>(data.ButtonData)) + ")";
    }
    out += " buttons=" + (buttons.empty() ? std::string("-") : buttons);
    return out;
}

struct Notebook::Impl {
    NotebookConfig config;
    std::function<void(const std::string&)> eventHook;
    I8042 controller;
    std::unique_ptr<PadFirmware> pad;
    std::unique_ptr<PlainMouse> mouse;

    PDRIVER_OBJECT busDriver = nullptr;
    PDRIVER_OBJECT portDriver = nullptr;
    PDRIVER_OBJECT filterDriver = nullptr;
    PDRIVER_OBJECT classDriver = nullptr;
    PDEVICE_OBJECT pdo = nullptr;
    PDEVICE_OBJECT portFdo = nullptr;
    PDEVICE_OBJECT filterDo = nullptr;
    PDEVICE_OBJECT classDo = nullptr;
    bool poweredOn = false;
    bool removed = false;

    stack::ClassSink sink;
    std::vector<ClassReport> reports;
    std::vector<TimelineEntry> entries;  // everything but the wire, in the order it happened
    std::vector<TimelineEntry> timeline; // entries merged with the wire, rebuilt on demand
    bool keepHistory = true;

    // The streamed timeline. An entry goes out once nothing recorded later can sort before it; until
    // then it waits in the queue of its rank. Entries arrive with the current time (a burst with its
    // first byte's, once it has ended, and bursts follow one another), so each queue is already in
    // timeline order and handing out is a merge of three queue heads: constant work per entry,
    // however many entries one instant holds. What can still come is a step's entry of the current
    // instant (rank 0) or the open burst: a step's entry goes out at once, what the drivers made of
    // the current instant waits for the clock to move on, and whatever follows an open burst's first
    // byte waits for the burst. The queues thus hold at most one instant's or one burst's worth.
    std::vector<TimelineSink> sinks;
    std::vector<TimelineSink> entrySinks;
    std::vector<std::function<void(const I8042::WireByte&)>> wireSinks;
    bool burstOpen = false;
    TimelineEntry burst;
    vclock::Time burstLast = 0;
    static constexpr int kRanks = 3;
    std::deque<TimelineEntry> held[kRanks];
    bool releasing = false;

    // Hands out, in timeline order, every held entry that sorts no later than (bound, boundRank).
    void Release(vclock::Time bound, int boundRank) {
        if (releasing) {
            return; // a sink recorded an entry: it joins its queue and the loop below sends it
        }
        releasing = true;
        for (;;) {
            int next = -1;
            for (int r = 0; r < kRanks; ++r) {
                if (!held[r].empty() && (next < 0 || held[r].front().time < held[next].front().time)) {
                    next = r; // equal times: the lower rank first
                }
            }
            if (next < 0) {
                break;
            }
            const vclock::Time time = held[next].front().time;
            if (time > bound || (time == bound && next > boundRank)) {
                break;
            }
            const TimelineEntry entry = std::move(held[next].front());
            held[next].pop_front();
            for (const TimelineSink& sink : sinks) {
                sink(entry);
            }
        }
        releasing = false;
    }

    // What may still be recorded sorts no earlier than a step's entry of now, or the open burst.
    void Release() {
        if (burstOpen && burst.time < vclock::Now()) {
            Release(burst.time, 1);
        } else {
            Release(vclock::Now(), 0);
        }
    }

    void CloseBurst() {
        if (!burstOpen) {
            return;
        }
        burstOpen = false;
        burst.text = HexBytes(burst.bytes);
        held[1].push_back(std::move(burst));
        burst = TimelineEntry();
    }

    void Stream(const TimelineEntry& entry) {
        for (const TimelineSink& s : entrySinks) {
            s(entry);
        }
        if (sinks.empty()) {
            return;
        }
        if (burstOpen && entry.time > burstLast + kBurstGap) {
            CloseBurst(); // no byte can join the burst any more
        }
        held[Rank(entry.kind)].push_back(entry);
        Release();
    }

    void OnWire(const I8042::WireByte& b) {
        for (const auto& s : wireSinks) {
            s(b);
        }
        if (sinks.empty()) {
            return;
        }
        if (burstOpen && (b.toDevice != (burst.kind == "aux-out") || b.time - burstLast > kBurstGap ||
                          burst.bytes.size() >= kBurstMaxBytes)) {
            CloseBurst();
        }
        if (!burstOpen) {
            burstOpen = true;
            burst.time = b.time;
            burst.kind = b.toDevice ? "aux-out" : "aux-in";
            burst.bytes.clear();
        }
        burst.bytes.push_back(b.value);
        burstLast = b.time;
        Release();
    }

    void Flush() {
        CloseBurst();
        Release(~vclock::Time{0}, kRanks);
    }

    void Add(const char* kind, std::string text, std::string fieldsJson = {}) {
        TimelineEntry entry;
        entry.time = vclock::Now();
        entry.kind = kind;
        entry.text = std::move(text);
        entry.fieldsJson = std::move(fieldsJson);
        Stream(entry);
        if (keepHistory) {
            entries.push_back(std::move(entry));
        }
    }

    PDEVICE_OBJECT Live(PDEVICE_OBJECT device) const {
        return device != nullptr && km::DeviceExists(device) ? device : nullptr;
    }

    PDEVICE_OBJECT Top() const {
        PDEVICE_OBJECT base = Live(pdo);
        return base != nullptr ? km::TopOfStack(base) : nullptr;
    }

    // Calls AddDevice of `driver` for the PDO; returns the device it put on top of the stack.
    PDEVICE_OBJECT AddDevice(PDRIVER_OBJECT driver, const char* name) {
        if (driver == nullptr || driver->DriverExtension == nullptr ||
            driver->DriverExtension->AddDevice == nullptr) {
            Add("pnp", std::string("AddDevice ") + name + ": driver has no AddDevice");
            return nullptr;
        }
        PDEVICE_OBJECT before = km::TopOfStack(pdo);
        NTSTATUS status = driver->DriverExtension->AddDevice(driver, pdo);
        Add("pnp", std::string("AddDevice ") + name + " -> " + StatusText(status));
        PDEVICE_OBJECT after = km::TopOfStack(pdo);
        return NT_SUCCESS(status) && after != before ? after : nullptr;
    }

    NTSTATUS SendPnp(UCHAR minor, const char* name) {
        PDEVICE_OBJECT top = Top();
        if (top == nullptr) {
            Add("pnp", std::string(name) + ": no device stack");
            return STATUS_DEVICE_NOT_CONNECTED;
        }
        PIRP irp = km::BuildIrp(top, IRP_MJ_PNP, minor);
        NTSTATUS status = km::SendIrpAndWait(top, irp);
        Add("pnp", std::string(name) + " -> " + StatusText(status));
        return status;
    }

    void Forget() {
        portFdo = Live(portFdo);
        filterDo = Live(filterDo);
        classDo = Live(classDo);
        pdo = Live(pdo);
    }

    void RebuildTimeline() {
        timeline = entries;
        const auto& wire = controller.Wire();
        for (std::size_t i = 0; i < wire.size();) {
            TimelineEntry entry;
            entry.time = wire[i].time;
            entry.kind = wire[i].toDevice ? "aux-out" : "aux-in";
            entry.bytes.push_back(wire[i].value);
            std::size_t j = i + 1;
            while (j < wire.size() && wire[j].toDevice == wire[i].toDevice &&
                   wire[j].time - wire[j - 1].time <= kBurstGap && entry.bytes.size() < kBurstMaxBytes) {
                entry.bytes.push_back(wire[j].value);
                ++j;
            }
            entry.text = HexBytes(entry.bytes);
            timeline.push_back(std::move(entry));
            i = j;
        }
        std::stable_sort(timeline.begin(), timeline.end(),
                         [](const TimelineEntry& a, const TimelineEntry& b) {
                             if (a.time != b.time) {
                                 return a.time < b.time;
                             }
                             return Rank(a.kind) < Rank(b.kind);
                         });
    }
};

Notebook::Notebook(NotebookConfig config) : impl_(std::make_unique<Impl>()) {
    Impl& n = *impl_;
    n.config = config;
    if (config.plainMouse) {
        n.mouse = std::make_unique<PlainMouse>();
        n.controller.AttachAux(n.mouse.get());
    } else {
        n.pad = std::make_unique<PadFirmware>(config.pad, config.quirk);
        n.controller.AttachAux(n.pad.get());
    }
    // An access to the controller takes bus time, as on the hardware: a loop that polls the status
    // port a bounded number of times thus waits a bounded time, and the controller's byte timing
    // goes on meanwhile. The access is a short busy-wait of the processor (interrupts may arrive,
    // work items do not run).
    I8042* controller = &n.controller;
    km::ConnectPorts(
        [controller](USHORT port) {
            KeStallExecutionProcessor(kPortAccessMicroseconds);
            return controller->ReadPort(port);
        },
        [controller](USHORT port, UCHAR value) {
            KeStallExecutionProcessor(kPortAccessMicroseconds);
            controller->WritePort(port, value);
        });
    Impl* self = impl_.get();
    n.controller.SetAuxInterrupt([self]() {
        // Without a connected interrupt the byte waits in the output buffer, as on the hardware.
        if (PKINTERRUPT interrupt = stack::PortInterrupt(self->Live(self->portFdo))) {
            km::RaiseInterrupt(interrupt);
        }
    });
    n.controller.SetKeyboardInterrupt([self]() {
        if (PKINTERRUPT interrupt = stack::PortKeyboardInterrupt(self->Live(self->portFdo))) {
            km::RaiseInterrupt(interrupt);
        }
    });
    km::ObserveNamedEventSets([self](const std::wstring& name) {
        self->Add("event", Narrow(name));
        if (self->eventHook) {
            self->eventHook(Narrow(name));
        }
    });
    n.controller.SetWireObserver([self](const I8042::WireByte& b) { self->OnWire(b); });
    n.sink = [self](const MOUSE_INPUT_DATA& data) {
        if (!self->keepHistory && self->sinks.empty() && self->entrySinks.empty()) {
            return;
        }
        TimelineEntry entry;
        entry.time = vclock::Now();
        entry.kind = "report";
        entry.text = FormatReport(data);
        entry.report = data;
        self->Stream(entry);
        if (self->keepHistory) {
            self->reports.push_back({vclock::Now(), data});
            self->entries.push_back(std::move(entry));
        }
    };
}

void Notebook::AddTimelineSink(TimelineSink sink) {
    if (sink) {
        impl_->sinks.push_back(std::move(sink));
    }
}

void Notebook::FlushTimeline() {
    impl_->Flush();
}

void Notebook::AddEntrySink(TimelineSink sink) {
    if (sink) {
        impl_->entrySinks.push_back(std::move(sink));
    }
}

void Notebook::AddWireSink(std::function<void(const I8042::WireByte&)> sink) {
    if (sink) {
        impl_->wireSinks.push_back(std::move(sink));
    }
}

void Notebook::KeepHistory(bool keep) {
    impl_->keepHistory = keep;
    impl_->controller.KeepHistory(keep);
}

void Notebook::OnEventSet(std::function<void(const std::string& name)> hook) {
    impl_->eventHook = std::move(hook);
}

Notebook::~Notebook() {
    Impl& n = *impl_;
    if (PDEVICE_OBJECT classDevice = n.Live(n.classDo)) {
        stack::ClassSetSink(classDevice, nullptr);
    }
    km::ObserveNamedEventSets(nullptr);
    km::ConnectPorts(nullptr, nullptr);
    n.controller.SetAuxInterrupt(nullptr);
    n.controller.SetKeyboardInterrupt(nullptr);
    n.controller.SetWireObserver(nullptr);
    n.controller.AttachAux(nullptr);
}

void Notebook::PowerOn(vclock::Time settle) {
    Impl& n = *impl_;
    if (n.poweredOn) {
        Note("power-on: the notebook is already on");
        return;
    }
    n.poweredOn = true;
    if (n.Live(n.pdo) == nullptr) { // a stack built again after a driver change keeps its PDO
        n.busDriver = km::LoadDriver(L"\\Driver\\NotebookBus", stack::BusDriverEntry);
        n.pdo = n.busDriver != nullptr ? stack::BusCreatePdo(n.busDriver) : nullptr;
        if (n.pdo == nullptr) {
            n.Add("pnp", "bus: no PDO for the pointing device");
            return;
        }
        n.Add("pnp", "bus reports the pointing device (PDO)");
    }

    n.portDriver = km::LoadDriver(L"\\Driver\\I8042Port", stack::PortDriverEntry);
    n.portFdo = n.AddDevice(n.portDriver, "i8042 port");
    stack::PortSetRecordsPerBatch(n.portFdo, n.config.recordsPerBatch);

    if (n.config.loadFilter) {
        if (PDRIVER_INITIALIZE entry = FilterEntryPoint()) {
            NTSTATUS status = STATUS_SUCCESS;
            n.filterDriver = km::LoadDriver(L"\\Driver\\ZYR", entry, &status);
            n.Add("pnp", "DriverEntry ZYR -> " + StatusText(status));
            if (n.filterDriver != nullptr && NT_SUCCESS(status)) {
                n.filterDo = n.AddDevice(n.filterDriver, "ZYR");
            }
        } else {
            n.Add("pnp", "ZYR: the filter is not part of this build; the stack runs without it");
        }
    }

    n.classDriver = km::LoadDriver(L"\\Driver\\MouseClass", stack::ClassDriverEntry);
    n.classDo = n.AddDevice(n.classDriver, "mouse class");
    if (n.classDo != nullptr) {
        stack::ClassSetSink(n.classDo, &n.sink);
        n.Add("pnp", "class connect -> " + StatusText(stack::ClassConnectStatus(n.classDo)));
    }
    if (n.portFdo != nullptr) {
        const stack::PortView port = stack::PortState(n.portFdo);
        n.Add("pnp", std::string("port hook request -> ") + StatusText(port.hookStatus) +
                         (port.hook.IsrRoutine != nullptr ? ", ISR hook installed" : ", no ISR hook"));
    }

    n.SendPnp(IRP_MN_START_DEVICE, "START_DEVICE");
    Run(settle);
}

void Notebook::Run(vclock::Time duration) {
    km::RunFor(duration);
}

void Notebook::SetDevicePower(DEVICE_POWER_STATE state) {
    Impl& n = *impl_;
    PDEVICE_OBJECT top = n.Top();
    if (top == nullptr || n.removed) {
        n.Add("power", std::string("SET_POWER ") + PowerName(state) + ": no device stack");
        return;
    }
    PIRP irp = km::BuildIrp(top, IRP_MJ_POWER, IRP_MN_SET_POWER);
    PIO_STACK_LOCATION location = IoGetNextIrpStackLocation(irp);
    location->Parameters.Power.Type = DevicePowerState;
    location->Parameters.Power.State.DeviceState = state;
    location->Parameters.Power.ShutdownType = PowerActionNone;
    NTSTATUS status = km::SendIrpAndWait(top, irp);
    n.Add("power", std::string("SET_POWER ") + PowerName(state) + " -> " + StatusText(status));
}

void Notebook::Resume(vclock::Time settle) {
    SetDevicePower(PowerDeviceD0);
    Run(settle);
}

void Notebook::SurpriseRemove() {
    Impl& n = *impl_;
    if (n.removed) {
        n.Add("pnp", "SURPRISE_REMOVAL: already removed");
        return;
    }
    n.SendPnp(IRP_MN_SURPRISE_REMOVAL, "SURPRISE_REMOVAL");
}

void Notebook::Remove() {
    Impl& n = *impl_;
    if (n.removed) {
        n.Add("pnp", "REMOVE_DEVICE: already removed");
        return;
    }
    n.SendPnp(IRP_MN_REMOVE_DEVICE, "REMOVE_DEVICE");
    n.removed = true;
    n.Forget();
}

// The drivers above the PDO go (REMOVE_DEVICE, then each driver without devices is unloaded) and
// the stack is built again on the same PDO as Plug and Play builds it after a driver change: the
// port driver, the filter only when `loadFilter`, the class driver, START_DEVICE and the port
// driver's reset of the device.
void Notebook::RestartStack(bool loadFilter, vclock::Time settle) {
    Impl& n = *impl_;
    if (n.poweredOn && !n.removed) {
        if (PDEVICE_OBJECT classDevice = n.Live(n.classDo)) {
            stack::ClassSetSink(classDevice, nullptr);
        }
        n.SendPnp(IRP_MN_REMOVE_DEVICE, "REMOVE_DEVICE (driver change)");
    }
    n.Forget();
    for (PDRIVER_OBJECT* driver : {&n.filterDriver, &n.classDriver, &n.portDriver}) {
        if (*driver != nullptr && (*driver)->DeviceObject == nullptr) {
            km::UnloadDriver(*driver);
        }
        *driver = nullptr;
    }
    n.portFdo = nullptr;
    n.filterDo = nullptr;
    n.classDo = nullptr;
    n.removed = false;
    n.poweredOn = false;
    n.config.loadFilter = loadFilter;
    n.Add("pnp", loadFilter ? "the stack is built again with the filter ZYR"
                            : "the stack is built again without a filter");
    PowerOn(settle);
}

bool Notebook::FilterConfigured() const {
    return impl_->config.loadFilter;
}

I8042& Notebook::Controller() {
    return impl_->controller;
}
PadFirmware* Notebook::Pad() {
    return impl_->pad.get();
}
PlainMouse* Notebook::Mouse() {
    return impl_->mouse.get();
}
PDEVICE_OBJECT Notebook::Pdo() {
    return impl_->Live(impl_->pdo);
}
PDEVICE_OBJECT Notebook::PortDevice() {
    return impl_->Live(impl_->portFdo);
}
PDEVICE_OBJECT Notebook::FilterDevice() {
    return impl_->Live(impl_->filterDo);
}
PDEVICE_OBJECT Notebook::ClassDevice() {
    return impl_->Live(impl_->classDo);
}
PDRIVER_OBJECT Notebook::FilterDriver() {
    return impl_->filterDriver;
}
bool Notebook::PoweredOn() const {
    return impl_->poweredOn;
}
bool Notebook::Removed() const {
    return impl_->removed;
}

const std::vector<ClassReport>& Notebook::ClassReports() const {
    return impl_->reports;
}

const std::vector<TimelineEntry>& Notebook::Timeline() const {
    impl_->RebuildTimeline();
    return impl_->timeline;
}

const std::vector<TimelineEntry>& Notebook::Entries() const {
    return impl_->entries;
}

void Notebook::Note(const std::string& text) {
    impl_->Add("note", text);
}

void Notebook::Record(const std::string& kind, const std::string& text, const std::string& fieldsJson) {
    impl_->Add(kind.c_str(), text, fieldsJson);
}

} // namespace sim
