#include "base/try.h"
#include "commands/command.h"
#include "lan/lan.h"
#include "lan/lan_firewall.h"
#include "lan/lan_placement.h"
#include "lan/lan_sender.h"
#include "lan/lan_service.h"
#include "lan/lan_transfers.h"

namespace cmd {

void register_lan_commands(CommandTable& table)
{
    table.add("lan_start", RunMode::Async, [](Call& call) -> JsonResult {
        auto state = TRY(call.state<lan::LanState>());
        auto name = TRY(call.required<std::string>("name"));
        auto code = TRY(call.optional<std::string>("code"));
        // Without a code from the page the kept one holds, made on first use.
        if (!code)
            code = TRY(lan::lan_pairing_code(call.app()));
        return null_or_error(lan::lan_start_listeners(*state, lan::lan_environment(call.app()), name, *code));
    });

    table.add("lan_stop", RunMode::Sync, [](Call& call) -> JsonResult {
        auto state = TRY(call.state<lan::LanState>());
        lan::lan_stop(*state);
        return nullptr;
    });

    table.add("lan_default_name", RunMode::Sync, [](Call&) -> JsonResult { return lan::lan_default_name(); });

    table.add(
        "lan_pairing_code", RunMode::Async, [](Call& call) -> JsonResult { return value_or_error(lan::lan_pairing_code(call.app())); });

    table.add("lan_set_pairing_code", RunMode::Async, [](Call& call) -> JsonResult {
        auto code = TRY(call.required<std::string>("code"));
        return null_or_error(lan::lan_set_pairing_code(call.app(), code));
    });

    table.add("lan_send", RunMode::Async, [](Call& call) -> JsonResult {
        lan::LanSendRequest request;
        request.kind = TRY(call.required<std::string>("kind"));
        request.name = TRY(call.required<std::string>("name"));
        request.host = TRY(call.required<std::string>("host"));
        request.port = TRY(call.optional<uint16_t>("port"));
        request.filename = TRY(call.optional<std::string>("filename"));
        request.payload = TRY(call.required<base::Content>("payload")).value;
        request.code = TRY(call.optional<std::string>("code"));
        return null_or_error(lan::lan_send_payload(request));
    });

    table.add("lan_send_file", RunMode::Async, [](Call& call) -> JsonResult {
        lan::LanSendFileRequest request;
        request.name = TRY(call.required<std::string>("name"));
        request.host = TRY(call.required<std::string>("host"));
        request.port = TRY(call.optional<uint16_t>("port"));
        request.path = TRY(call.required<std::string>("path"));
        request.code = TRY(call.optional<std::string>("code"));
        return value_or_error(lan::lan_send_file_start(lan::lan_environment(call.app()), request));
    });

    table.add("lan_save_image", RunMode::Async, [](Call& call) -> JsonResult {
        auto filename = TRY(call.required<std::string>("filename"));
        auto data_url = TRY(call.required<std::string>("dataUrl"));
        return value_or_error(lan::lan_save_image_run(filename, data_url));
    });

    table.add("lan_transfers", RunMode::Sync, [](Call&) -> JsonResult { return lan::lan_transfers(); });

    table.add("lan_cancel", RunMode::Sync, [](Call& call) -> JsonResult {
        auto id = TRY(call.required<std::string>("id"));
        lan::lan_cancel(id);
        return nullptr;
    });

    table.add("lan_accept_file", RunMode::Sync, [](Call& call) -> JsonResult {
        auto id = TRY(call.required<std::string>("id"));
        auto accept = TRY(call.required<bool>("accept"));
        lan::lan_accept_file(id, accept);
        return nullptr;
    });

    table.add("lan_firewall_status", RunMode::Async,
        [](Call& call) -> JsonResult { return lan::to_json(lan::lan_firewall_rules_present(lan::firewall_environment(call.app()))); });

    table.add("lan_firewall_grant", RunMode::Async,
        [](Call& call) -> JsonResult { return value_or_error(lan::grant_lan_firewall(lan::firewall_environment(call.app()))); });
}

} // namespace cmd
