#!/usr/bin/env escript
%%! -pa /usr/lib/erlang/lib/megaco-4.4.2/examples/simple
%% Erlang/OTP's example controller and gateway (erlang-examples) on
%% loopback: the gateway registers with the controller four times, text and
%% binary over TCP and UDP, and both stop. Its example path is found at run
%% time; the line above is the fallback.
main(_) ->
    case code:which(megaco_simple_mgc) of
        non_existing ->
            [Examples | _] = filelib:wildcard(code:lib_dir(megaco) ++ "/examples/simple"),
            true = code:add_patha(Examples);
        _ ->
            ok
    end,
    ok = megaco:start(),
    {ok, _} = megaco_simple_mgc:start(),
    timer:sleep(300),
    _ = megaco_simple_mg:start("127.0.0.1", false, false),
    timer:sleep(1500),
    megaco_simple_mg:stop(),
    megaco_simple_mgc:stop(),
    ok.
