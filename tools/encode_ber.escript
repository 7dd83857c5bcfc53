#!/usr/bin/env escript
%% Re-encodes MEGACO text messages in BER with Erlang/OTP's megaco, an
%% encoder independent of mgdump:
%%     tools/encode_ber.escript OUT_DIR FILE...
%% tests/data/ber_messages is tools/encode_ber.escript tests/data/ber_messages
%% tests/data/messages/*.
%% Each FILE that Erlang's text decoder accepts and its BER encoder takes for
%% the message's version becomes OUT_DIR/NAME.ber (NAME: the file's name
%% without its suffix). One line per file on standard output: "ok NAME",
%% "text-refused NAME" or "ber-refused NAME".
-mode(compile).

main([OutDir | Files]) ->
    lists:foreach(fun(File) -> encode(OutDir, File) end, Files);
main(_) ->
    io:format(standard_error, "usage: encode_ber.escript OUT_DIR FILE...~n", []),
    halt(2).

encode(OutDir, File) ->
    Name = filename:rootname(filename:basename(File)),
    {ok, Text} = file:read_file(File),
    case decode_text(Text) of
        {ok, Message} ->
            Version = element(2, element(3, Message)),
            case catch megaco_ber_encoder:encode_message([], Version, Message) of
                {ok, Ber} ->
                    ok = file:write_file(filename:join(OutDir, Name ++ ".ber"), Ber),
                    io:format("ok ~s~n", [Name]);
                _ ->
                    io:format("ber-refused ~s~n", [Name])
            end;
        _ ->
            io:format("text-refused ~s~n", [Name])
    end.

decode_text(Text) ->
    case catch megaco_pretty_text_encoder:decode_message([], dynamic, Text) of
        {ok, Message} -> {ok, Message};
        _ -> catch megaco_compact_text_encoder:decode_message([], dynamic, Text)
    end.
